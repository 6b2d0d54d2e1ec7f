# Looking up one path: in a hashed folder the index leads to the one leaf
# block; in a linear folder the scan stops at the first match.

# PATH COUNT FEATURES: a volume whose /big holds COUNT empty files
# entry-000000..., written by the kernel where a loop mount is allowed, else
# by debugfs into a folder e2fsck has indexed (slow, hence cached).
make_big_folder()
{
  local dir=$1 count=$2 features=$3
  mkdir -p "$dir"
  local img=$dir/v.img
  mke2fs -q -F -t ext4 -b 4096 -O "$features" -N $((count + 10000)) "$img" 2G
  if ! bench_mounted "$img" fill_by_kernel "$count"; then
    {
      echo "mkdir big"
      seq -f 'write /dev/null big/entry-%06.0f' 0 $((count - 1))
    } >"$dir/script"
    debugfs -w -f "$dir/script" "$img" >/dev/null 2>&1
    e2fsck -fyD "$img" >/dev/null 2>&1 || true
  fi
  e2fsck -fn "$img" >/dev/null
}

fill_by_kernel()
{
  mkdir "$1/big"
  (cd "$1/big" && seq -f 'entry-%06.0f' 0 $(($2 - 1)) | xargs touch)
}

hashed=$(bench_fixture lookup-200000-hashed make_big_folder 200000 dir_index)/v.img
bench_pair "stat of one name, 200,000-entry hashed folder" 1 "debugfs stat" \
  "$CLI stat $hashed /big/entry-123456" "debugfs -R 'stat /big/entry-123456' $hashed"

linear=$(bench_fixture lookup-20000-linear make_big_folder 20000 ^dir_index)/v.img
bench_pair "stat of one name, 20,000-entry linear folder" 0 "debugfs stat" \
  "$CLI stat $linear /big/entry-012345" "debugfs -R 'stat /big/entry-012345' $linear"
