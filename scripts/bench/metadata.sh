# Metadata against the volume's size: listing and exporting the root of
# sparse 64 GiB and 128 GiB ext4 volumes whose 400 top-level folders lie in
# 400 groups spread evenly over the volume, the worst case for a reader that
# keeps what it reads by the group (bigvolume.sh has the kernel's own
# spread). At most 1x debugfs, and at most 64 MiB of memory whatever the size.

# PATH SIZE: a sparse ext4 volume of SIZE with a small journal (its zeros
# would be written for nothing), inode tables marked zeroed by mke2fs.
make_sparse_ext4()
{
  mkdir -p "$1"
  truncate -s "$2" "$1/v.img"
  mke2fs -q -F -t ext4 -b 4096 -J size=32 "$1/v.img"
}

# PATH SIZE: one folder in each of 400 groups spread evenly, placed with
# debugfs. It takes the first free inode from group 0 on, so while folder k
# is made every group before its own has its inodes marked in use (marked
# free again at the end); groups not yet initialised are marked initialised
# first, or debugfs would clear those marks.
make_spread_debugfs()
{
  make_sparse_ext4 "$1" "$2"
  local img=$1/v.img
  local ipg
  ipg=$(dumpe2fs -h "$img" 2>/dev/null | awk -F: '/^Inodes per group/ {print $2 + 0}')
  dumpe2fs "$img" 2>/dev/null | awk -v ipg="$ipg" -v folders=400 '
    /^Group [0-9]+:/ {
      g = $2 + 0; groups = g + 1
      if ($0 ~ /INODE_UNINIT/)
        print "set_bg " g " flags " (($0 ~ /BLOCK_UNINIT/) ? 2 : 0) + (($0 ~ /ITABLE_ZEROED/) ? 4 : 0)
    }
    END {
      next_free = 12
      for (k = 0; k < folders; ++k) {
        g = int(k * groups / folders)
        target = g == 0 ? 12 : g * ipg + 1
        if (target > next_free) {
          print "seti <" next_free "> " target - next_free
          marked[++n] = "freei <" next_free "> " target - next_free
        }
        print "mkdir folder" k
        next_free = target + 1
      }
      for (i = 1; i <= n; ++i)
        print marked[i]
    }' >"$1/spread.debugfs"
  debugfs -w -f "$1/spread.debugfs" "$img" >/dev/null
  e2fsck -fn "$img" >/dev/null
}

# NAME TARGET PEER OURS THEIRS: a bench_pair line, then whether our peak
# memory stayed within 64 MiB.
metadata_pair()
{
  local line peak
  if ! line=$(bench_pair "$@"); then
    bench_skip "$1" "a side failed (see above)"
    return
  fi
  peak=$(printf '%s\n' "$line" | sed -nE 's/^.* zarnfeld +[0-9.]+ s +([0-9.]+) MiB.*/\1/p')
  printf '%s  memory <= 64 MiB: %s\n' "$line" "$(awk -v p="${peak:-1e9}" 'BEGIN {print (p <= 64) ? "met" : "MISSED"}')"
}

out=$BENCH_TMP/metadata-out
for size in 64G 128G; do
  img=$(bench_fixture "spread-$size-400-groups" make_spread_debugfs "$size")/v.img
  metadata_pair "ls -l / of $size ext4, folders in 400 groups" 1 "debugfs ls -l" \
    "$CLI ls -l $img /" "debugfs -R 'ls -l /' $img"
  metadata_pair "export / of $size ext4, folders in 400 groups" 1 "debugfs rdump" \
    "$CLI export $img / $out" "debugfs -R 'rdump / $out' $img" "rm -rf $out && mkdir $out"
done
