# Large volumes written by the kernel: 400 top-level folders, which the
# kernel spreads over the groups, each holding one small file. Listing the
# root touches an inode in many groups; exporting it reads them all. The
# memory column is the one to watch (<= 64 MiB whatever the size).

fill_spread()
{
  local i
  for i in $(seq 1 400); do
    mkdir "$1/folder-$i"
    echo "file $i" >"$1/folder-$i/file"
  done
}

# PATH SIZE: ext4 of SIZE (sparse), filled by the kernel; without a loop
# mount debugfs makes the folders (all near the root's group then).
make_spread_volume()
{
  mkdir -p "$1"
  mke2fs -q -F -t ext4 -E lazy_itable_init=1,lazy_journal_init=1 "$1/v.img" "$2"
  if ! bench_mounted_with noinit_itable "$1/v.img" fill_spread; then
    seq -f 'mkdir folder-%.0f' 1 400 >"$1/script"
    debugfs -w -f "$1/script" "$1/v.img"
  fi
  e2fsck -fn "$1/v.img"
}

out=$BENCH_TMP/out
for size in 64G 128G; do
  img=$(bench_fixture "spread-$size" make_spread_volume "$size")/v.img
  bench_pair "ls -l / of a $size kernel-written volume" 1 "debugfs ls -l" "$CLI ls -l $img /" "debugfs -R 'ls -l /' $img"
  bench_pair "export / of a $size kernel-written volume" 1 "debugfs rdump" \
    "$CLI export $img / $out" "debugfs -R 'rdump / $out' $img" "rm -rf $out; mkdir -p $out"
done
