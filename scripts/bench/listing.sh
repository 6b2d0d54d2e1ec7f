# Listing folders with every entry's inode (ls -l), and opening a large
# sparse volume to list its root.

# PATH COUNT: ext4 (hashed folder) whose /dir holds COUNT empty files.
make_listing()
{
  mkdir -p "$1/tree/dir"
  (cd "$1/tree/dir" && seq -f 'entry-%.0f' 1 "$2" | xargs touch)
  mke2fs -q -F -t ext4 -b 4096 -N $(($2 + 1000)) -d "$1/tree" "$1/v.img" 256M
  rm -rf "$1/tree"
}

img=$(bench_fixture listing-1000 make_listing 1000)/v.img
bench_pair "ls -l of a 1,000-entry folder" 1 "debugfs ls -l" "$CLI ls -l $img /dir" "debugfs -R 'ls -l /dir' $img"
img=$(bench_fixture listing-20000 make_listing 20000)/v.img
bench_pair "ls -l of a 20,000-entry folder" 0 "debugfs ls -l" "$CLI ls -l $img /dir" "debugfs -R 'ls -l /dir' $img"

# PATH FEATURES: a 1 TiB sparse ext4 volume (8192 groups), no journal (its
# gigabyte of zeros would be written for nothing).
make_terabyte()
{
  mkdir -p "$1"
  mke2fs -q -F -t ext4 -b 4096 -O "$2" -E lazy_itable_init=1 "$1/v.img" 1T
}

img=$(bench_fixture terabyte-extents make_terabyte ^has_journal)/v.img
bench_pair "open 1 TiB ext4, ls -l /" 1 "debugfs ls -l" "$CLI ls -l $img /" "debugfs -R 'ls -l /' $img"
img=$(bench_fixture terabyte-blockmaps make_terabyte ^has_journal,^extent,^64bit)/v.img
bench_pair "open 1 TiB ext4 (block maps), ls -l /" 1 "debugfs ls -l" "$CLI ls -l $img /" "debugfs -R 'ls -l /' $img"
