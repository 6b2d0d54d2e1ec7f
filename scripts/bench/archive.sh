# Faithful copies: archive export, holes and the tar stream.

out=$BENCH_TMP/out

# The same 20,000-file tree, kept on the host for tar's side.
make_kept_tree_volume()
{
  make_tree_files "$1/tree"
  mke2fs -q -F -t ext2 -b 4096 -N 30000 -d "$1/tree" "$1/v.img" 400M
}
kept=$(bench_fixture tree-20000-kept make_kept_tree_volume)
bench_pair "export -a of a tree of 20,000 files" 1.0 "debugfs rdump" \
  "$CLI export -a $kept/v.img / $out" "debugfs -R 'rdump / $out' $kept/v.img" "rm -rf $out; mkdir -p $out"
bench_pair "tar stream of a tree of 20,000 files" 1.2 "host tar -cf" \
  "$CLI export --tar $kept/v.img / $BENCH_TMP/t.tar" "tar -cf $BENCH_TMP/t.tar -C $kept/tree ." \
  "rm -f $BENCH_TMP/t.tar"

# A 2 GiB file holding 100 MiB of data in ten runs, 1.9 GiB of holes between.
make_sparse_volume()
{
  mkdir -p "$1/tree"
  for i in $(seq 0 9); do
    dd if=/dev/urandom of="$1/tree/file" bs=1M count=10 seek=$((i * 200)) conv=notrunc status=none
  done
  truncate -s 2G "$1/tree/file"
  mke2fs -q -F -t ext2 -b 4096 -d "$1/tree" "$1/v.img" 200M
}
sparse=$(bench_fixture sparse-2048m make_sparse_volume)
dense=$(bench_fixture file-2048m make_file_volume 2048)
bench_pair "export of a 2 GiB file of 1.9 GiB holes" 0.1 "our export of a dense 2 GiB file" \
  "$CLI export $sparse/v.img /file $out" "$CLI export $dense/v.img /file $out" "rm -rf $out; mkdir -p $out"
