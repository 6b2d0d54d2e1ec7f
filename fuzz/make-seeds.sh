#!/usr/bin/env bash
# Builds the seed corpus of every fuzz target into DIR/<target>/: the
# e2fsprogs regression images of ../shared/corpus that unpack to 2 MiB or
# less, a few mke2fs volumes of each layout, partitioned disks made with
# sfdisk, journals dumped from images that have one, and settings texts.
set -euo pipefail
out=${1:?usage: make-seeds.sh DIR}
root=$(cd "$(dirname "$0")/.." && pwd)
corpus=${ZARNFELD_CORPUS_DIR:-$root/../shared/corpus}
export PATH="$PATH:/usr/sbin:/sbin"
umask 022
mkdir -p "$out"/{read,write,scan,journal,settings,image,lvm}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/dir/sub"
echo hello > "$work/tree/file"
head -c 70000 /dev/urandom > "$work/tree/dir/big"
ln -s file "$work/tree/link"
ln -s "$(printf 'x%.0s' {1..100})" "$work/tree/dir/slow-link"

volume() { # name size mke2fs-options...
  local name=$1 size=$2; shift 2
  mke2fs -q -F "$@" -d "$work/tree" "$out/read/$name" "$size" >/dev/null 2>&1 || { rm -f "$out/read/$name"; return 0; }
  cp "$out/read/$name" "$out/write/$name"
}
volume ext2-1k 1024 -t ext2 -b 1024
volume ext2-rev0 1024 -t ext2 -b 1024 -r 0
volume ext2-4k 2048 -t ext2 -b 4096
volume ext3 2048 -t ext3 -b 1024
volume ext4-1k 2048 -t ext4 -b 1024
volume ext4-inline 2048 -t ext4 -b 1024 -O inline_data
volume ext4-nocsum 2048 -t ext4 -b 1024 -O ^metadata_csum,^64bit
volume ext4-metabg 2048 -t ext4 -b 1024 -O meta_bg,^resize_inode

if [ -d "$corpus" ]; then
  for f in "$corpus"/*/*.img.gz "$corpus"/*/*.img.bz2 "$corpus"/*/*.img.xz; do
    [ -e "$f" ] || continue
    name=$(basename "$f"); name=${name%.*}
    case "$f" in
      *.gz) gzip -dc "$f" > "$work/img" 2>/dev/null || continue ;;
      *.bz2) bzip2 -dc "$f" > "$work/img" 2>/dev/null || continue ;;
      *.xz) xz -dc "$f" > "$work/img" 2>/dev/null || continue ;;
    esac
    if [ "$(stat -c %s "$work/img")" -le 2097152 ]; then
      cp "$work/img" "$out/read/corpus-$name"
      cp "$work/img" "$out/write/corpus-$name"
    fi
    # The first 256 KiB of any journal the image holds.
    if debugfs -R "dump <8> $work/journal" "$work/img" >/dev/null 2>&1 && [ -s "$work/journal" ]; then
      head -c 262144 "$work/journal" > "$out/journal/corpus-$name"
    fi
    rm -f "$work/journal"
  done
fi

# Journals with transactions in them, as debugfs writes them.
head -c 8192 /dev/urandom > "$work/contents"
for size in 1024 4096; do
  for open in "" "-c"; do
    img="$work/j$size"
    mke2fs -q -F -t ext4 -b $size "$img" 8192 >/dev/null 2>&1 || continue
    printf 'jo %s\njw -b 300,301 %s\njw -r 302\njc\n' "$open" "$work/contents" | debugfs -w -f - "$img" >/dev/null 2>&1 || true
    debugfs -R "dump <8> $work/journal" "$img" >/dev/null 2>&1 &&
      head -c 262144 "$work/journal" > "$out/journal/debugfs-$size${open:+-csum}"
  done
done

disk() { # name sfdisk-script
  truncate -s 2M "$work/disk"
  printf '%s\n' "$2" | sfdisk -q "$work/disk" >/dev/null 2>&1 || return 0
  cp "$work/disk" "$out/scan/$1"
  rm -f "$work/disk"
}
disk mbr 'label: dos
start=2048, size=1024, type=83
start=3072, size=512, type=5
start=3200, size=100, type=83'
disk gpt 'label: gpt
start=2048, size=1024, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4
start=3072, size=512, type=EBD0A0A2-B9E5-4433-87C0-68B6B72699C7'
disk gaps 'label: dos
2: start=2048, size=1024, type=83
4: start=3072, size=512, type=7'

# VM disk images of a partitioned disk, in every format and variant qemu-img
# makes; the disks go to the scan target too.
if command -v qemu-img >/dev/null; then
  truncate -s 2M "$work/vm.raw"
  printf 'label: gpt\nstart=2048, size=1024, type=0FC63DAF-8483-4772-8E79-3D69D8477DE4\n' | sfdisk -q "$work/vm.raw" >/dev/null 2>&1 || true
  mke2fs -q -F -t ext2 -d "$work/tree" "$work/vm.ext2" 512 >/dev/null 2>&1 &&
    dd if="$work/vm.ext2" of="$work/vm.raw" bs=512 seek=2048 conv=notrunc status=none
  image() { # name qemu-img-convert-options...
    local name=$1; shift
    qemu-img convert -f raw "$@" "$work/vm.raw" "$out/image/$name" >/dev/null 2>&1 || { rm -f "$out/image/$name"; return 0; }
    cp "$out/image/$name" "$out/scan/image-$name"
  }
  image qcow2 -O qcow2 -o cluster_size=4096
  image qcow2-v2 -O qcow2 -o compat=0.10,cluster_size=4096
  image qcow2-zlib -O qcow2 -c -o cluster_size=4096
  image qcow2-zstd -O qcow2 -c -o compression_type=zstd,cluster_size=4096
  image qcow2-l2 -O qcow2 -o extended_l2=on,cluster_size=16384
  image vdi -O vdi
  image vdi-fixed -O vdi -o static=on
  image vhd -O vpc
  image vhd-fixed -O vpc -o subformat=fixed
  image vmdk -O vmdk
  image vhdx -O vhdx
  image vmdk-stream -O vmdk -o subformat=streamOptimized
  qemu-img snapshot -c seed "$out/image/qcow2" >/dev/null 2>&1 || true
fi
# LVM2 physical volumes (their first MiB: label, metadata area, the start of
# the data) and their metadata text, made on a loop device when root may;
# LUKS headers as whole-disk inputs of the scan.
lvm_config='global{activation=0} backup{backup=0 archive=0}'
truncate -s 16M "$work/pv"
if loop=$(losetup -f --show "$work/pv" 2>/dev/null); then
  lvm() { "$@" --config "$lvm_config" --devices "$loop" >/dev/null 2>&1; }
  vg=zfuzz$$
  if lvm pvcreate -q "$loop" && lvm vgcreate -q "$vg" "$loop" && lvm lvcreate -q -an -Zn -L 4M -n data "$vg" &&
      lvm lvcreate -q -an -Zn -L 4M -n more "$vg" && lvm lvextend -q -L +4M "$vg/data"; then
    head -c 1048576 "$work/pv" > "$out/lvm/pv"
    python3 - "$work/pv" "$out/lvm/text" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read(1 << 20)
offset, size = struct.unpack_from('<QQ', d, 4096 + 40)
open(sys.argv[2], 'wb').write(d[4096 + offset:4096 + offset + size])
PY
  fi
  losetup -d "$loop"
fi
printf 'pw' > "$work/pw"
for type in luks1 luks2; do
  truncate -s 20M "$work/luks"
  cryptsetup luksFormat -q --type $type --pbkdf pbkdf2 --pbkdf-force-iterations 1000 --key-file "$work/pw" \
    "$work/luks" >/dev/null 2>&1 && head -c 2097152 "$work/luks" > "$out/scan/$type"
done

printf '[General]\nShowDotFiles=1\nDebugLevel=3\nPrefix=hd\nNonStandard=$83\nScanType=1\n' > "$out/settings/plain"
printf '[General]\nPrefix=a, b\nDebugLevel=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n' > "$out/settings/typed"
echo "seeds in $out: $(find "$out" -type f | wc -l) files"
