# Reading one file's bytes to /dev/null.

dir=$(bench_fixture file-256m make_file_volume 256)
bench_pair "cat of a 256 MiB file" 0.3 "debugfs cat" \
  "$CLI cat $dir/v.img /file" "debugfs -R 'cat /file' $dir/v.img"
bench_pair "cat of a 256 MiB file" 2 "host cat" "$CLI cat $dir/v.img /file" "cat $dir/tree/file"

dir=$(bench_fixture file-2048m make_file_volume 2048)
bench_pair "cat of a 2 GiB file" 0.3 "debugfs cat" \
  "$CLI cat $dir/v.img /file" "debugfs -R 'cat /file' $dir/v.img"
bench_pair "cat of a 2 GiB file" 2 "host cat" "$CLI cat $dir/v.img /file" "cat $dir/tree/file"
