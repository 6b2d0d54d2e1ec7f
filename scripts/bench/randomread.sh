# Reading a big extent file at random places against reading the same amount
# in order: 10,000 pieces of 4 KiB, each one lookup in the file map and one
# block read (bench/files/RandomRead.cpp).

# PATH: ext4, 4 KiB blocks, /file of 1 GiB in 512 extents (2 MiB each, the
# last 4 KiB of each a hole), below a tree of depth 1.
make_extent_volume()
{
  mkdir -p "$1/tree"
  python3 - "$1/tree/file" <<'P'
import os, sys
with open(sys.argv[1], "wb") as f:
    for i in range(512):
        f.seek(i << 21)
        f.write(os.urandom((2 << 20) - 4096))
    f.truncate(1 << 30)
P
  mke2fs -q -F -t ext4 -b 4096 -d "$1/tree" "$1/v.img" 1200M
  rm -rf "$1/tree"
}

dir=$(bench_fixture extent-1g-512 make_extent_volume)
extents=$(debugfs -R "ex /file" "$dir/v.img" 2>/dev/null | awk 'NR > 1 { l = $1; sub("/", "", l); if (l == $2) n++ } END { print n + 0 }')
bench_pair "10,000 random 4 KiB reads, 1 GiB file, $extents extents" 2 "the same 40 MiB in order" \
  "$BENCH_BIN/files/readat $dir/v.img /file random 10000" \
  "$BENCH_BIN/files/readat $dir/v.img /file sequential 10000"
