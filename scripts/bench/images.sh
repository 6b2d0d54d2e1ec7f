# Reading a file from ext4 inside VM disk images, against the raw disk and
# against what a user does without us: qemu-img convert to raw first.

# PATH: a GPT disk (disk.img) with one ext4 partition from 1 MiB holding a
# 1 GiB file that compresses (base64 text), and the disk as qcow2, plain and
# compressed.
make_vm_disk()
{
  mkdir -p "$1/tree"
  head -c 805306368 /dev/urandom | base64 -w 0 | head -c 1073741824 > "$1/tree/file"
  truncate -s 1300M "$1/disk.img"
  printf 'label: gpt\nstart=2048, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n' | sfdisk -q "$1/disk.img"
  mke2fs -q -F -t ext4 -d "$1/tree" "$1/part.img" 1290M
  dd if="$1/part.img" of="$1/disk.img" bs=1M seek=1 conv=notrunc,sparse status=none
  rm -f "$1/part.img" "$1/tree/file"
  qemu-img convert -f raw -O qcow2 "$1/disk.img" "$1/disk.qcow2"
  qemu-img convert -f raw -O qcow2 -c -m 8 "$1/disk.img" "$1/disk-c.qcow2"
}

if ! command -v qemu-img >/dev/null; then
  bench_skip "cat of a 1 GiB file in a qcow2" "no qemu-img"
  return 0
fi
dir=$(bench_fixture vm-disk-1g make_vm_disk)
raw=$BENCH_TMP/converted.raw
bench_pair "cat of a 1 GiB file in a qcow2" 1.3 "same from raw" \
  "$CLI cat --partition 1 $dir/disk.qcow2 /file" "$CLI cat --partition 1 $dir/disk.img /file"
bench_pair "cat of a 1 GiB file in a qcow2" 0.5 "convert+cat" \
  "$CLI cat --partition 1 $dir/disk.qcow2 /file" \
  "qemu-img convert -O raw $dir/disk.qcow2 $raw && $CLI cat --partition 1 $raw /file; rm -f $raw"
bench_pair "cat of a 1 GiB file in a compressed qcow2" 1 "convert" \
  "$CLI cat --partition 1 $dir/disk-c.qcow2 /file" "qemu-img convert -O raw $dir/disk-c.qcow2 $raw; rm -f $raw"
# The same disk as VMDK and VHDX, made beside a fixture that predates them.
for format in vmdk vhdx; do
  [ -f "$dir/disk.$format" ] || qemu-img convert -f raw -O "$format" "$dir/disk.img" "$dir/disk.$format"
  bench_pair "cat of a 1 GiB file in a $format" 1.3 "same from raw" \
    "$CLI cat --partition 1 $dir/disk.$format /file" "$CLI cat --partition 1 $dir/disk.img /file"
  bench_pair "cat of a 1 GiB file in a $format" 0.5 "convert+cat" \
    "$CLI cat --partition 1 $dir/disk.$format /file" \
    "qemu-img convert -O raw $dir/disk.$format $raw && $CLI cat --partition 1 $raw /file; rm -f $raw"
done
