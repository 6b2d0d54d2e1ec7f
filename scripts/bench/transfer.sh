# Export to the host and import from it. Writes count their sync on both
# sides; every run starts from a fresh copy of the image, and an import's
# from a host whose earlier writes are on disk (else their writeback lands in
# whichever sync comes next).

out=$BENCH_TMP/out
dir=$(bench_fixture file-256m make_file_volume 256)
bench_pair "export of a 256 MiB file" 0.3 "debugfs dump" \
  "$CLI export $dir/v.img /file $out" "debugfs -R 'dump /file $out/file' $dir/v.img" \
  "rm -rf $out; mkdir -p $out"
big=$(bench_fixture file-2048m make_file_volume 2048)
bench_pair "export of a 2 GiB file" 0.3 "debugfs dump" \
  "$CLI export $big/v.img /file $out" "debugfs -R 'dump /file $out/file' $big/v.img" \
  "rm -rf $out; mkdir -p $out"

# An empty volume the file goes into.
make_empty_volume()
{
  mkdir -p "$1"
  mke2fs -q -F -t ext2 -b 4096 "$1/v.img" 320M
}
empty=$(bench_fixture empty-320m make_empty_volume)/v.img
work=$BENCH_TMP/import.img
bench_pair "import of a 256 MiB file, with sync" 0.5 "debugfs write" \
  "$CLI import $work / $dir/tree/file && sync $work" "debugfs -w -R 'write $dir/tree/file file' $work && sync $work" \
  "rm -rf $out; cp --sparse=always $empty $work; sync"

make_tree_volume()
{
  make_tree_files "$1/tree"
  mke2fs -q -F -t ext2 -b 4096 -N 30000 -d "$1/tree" "$1/v.img" 400M
  rm -rf "$1/tree"
}
tree=$(bench_fixture tree-20000 make_tree_volume)/v.img
bench_pair "export of a tree of 20,000 files" 0.5 "debugfs rdump" \
  "$CLI export $tree / $out" "debugfs -R 'rdump / $out' $tree" "rm -rf $out; mkdir -p $out"
