# Helpers for the benchmark lines (sourced by scripts/bench.sh for each area).
#
# An area is one file scripts/bench/AREA.sh: it makes its fixtures and calls
# bench_pair once per line. Run alone with `scripts/bench.sh AREA`. Example:
#
#   img=$(bench_fixture lookup-200k make_big_folder 200000)
#   bench_pair "lookup in a 200,000-entry folder" 1 "debugfs stat" \
#     "$CLI stat $img /big/entry-123456" "debugfs -R 'stat /big/entry-123456' $img"
#
# Set by bench.sh: $CLI (zarnfeld-cli), $BENCH_BIN (build-bench/bench, the
# helper programs built there), $BENCH_TMP (scratch, removed at the
# end), $BENCH_CACHE (fixtures kept between runs), $BENCH_PAIRS.

# bench_pair NAME TARGET PEER OURS THEIRS [BEFORE]
#   NAME    what is measured, with its size ("cat of a 256 MiB file")
#   TARGET  the ratio the line must not pass (1, 0.3, ...); 0 for none
#   PEER    the peer's name as printed ("debugfs dump", "host cat")
#   OURS, THEIRS  shell commands, output thrown away; a write includes its
#           sync on both sides ("...; sync" when the tool does not sync)
#   BEFORE  untimed, ahead of every run of either side (e.g. a fresh copy
#           of the image a write changes)
bench_pair()
{
  "$PAIRRUN" "$1" "$2" "$3" "$4" "$5" "$BENCH_PAIRS" "${6:-}"
}

# A line that could not run here, and why.
bench_skip()
{
  printf '%-44s skipped: %s\n' "$1" "$2"
}

# bench_fixture NAME BUILDER [ARGS...]: prints the path of fixture NAME in the
# cache, running `BUILDER PATH ARGS...` first when it is not there yet. The
# name says everything the builder makes differently (sizes, options), so a
# changed fixture gets a new name.
bench_fixture()
{
  local name=$1 builder=$2
  shift 2
  local path=$BENCH_CACHE/$name
  if [ ! -e "$path" ]; then
    echo "  (making fixture $name)" >&2
    rm -rf "$path.part"
    mkdir -p "$path.part"
    "$builder" "$path.part" "$@" >"$path.log" 2>&1 || {
      echo "bench: making fixture $name failed (see $path.log)" >&2
      return 1
    }
    mv "$path.part" "$path"
  fi
  printf '%s\n' "$path"
}

# bench_mounted IMAGE FUNCTION [ARGS...]: mounts IMAGE through a loop device,
# runs `FUNCTION MOUNTPOINT ARGS...` and unmounts (the kernel writes the
# volume, as users' volumes are written). Fails when the machine does not
# allow mounting; callers then build the fixture another way or skip.
bench_mounted()
{
  bench_mounted_with defaults "$@"
}

# bench_mounted_with OPTIONS IMAGE FUNCTION [ARGS...]: the same with mount
# options (noinit_itable keeps the kernel from zeroing a sparse image's
# inode tables behind our back).
bench_mounted_with()
{
  local options=$1 image=$2 fn=$3
  shift 3
  local point
  point=$(mktemp -d "$BENCH_TMP/mnt.XXXX")
  mount -o "loop,$options" "$image" "$point" 2>/dev/null || { rmdir "$point"; return 1; }
  local status=0
  "$fn" "$point" "$@" || status=$?
  umount "$point"
  rmdir "$point"
  return $status
}

bench_cleanup()
{
  local point
  for point in "$BENCH_TMP"/mnt.*; do
    [ -d "$point" ] && mountpoint -q "$point" && umount "$point"
  done
  rm -rf "$BENCH_TMP"
}

# Fixtures more than one area uses.

# PATH MIB: ext2, 4 KiB blocks, /file of MIB MiB of random bytes (also kept
# as the host file the host's cat reads).
make_file_volume()
{
  mkdir -p "$1/tree"
  dd if=/dev/urandom of="$1/tree/file" bs=1M count="$2" status=none
  mke2fs -q -F -t ext2 -b 4096 -d "$1/tree" "$1/v.img" $(($2 + $2 / 8 + 16))M
}

# PATH: 20,000 files of 100 to 8,000 bytes in folders of 500.
make_tree_files()
{
  mkdir -p "$1"
  python3 - "$1" <<'P'
import os, sys
x, root = 12345, sys.argv[1]
for i in range(20000):
    x = (x * 1103515245 + 12345) & 0xffffffff
    d = os.path.join(root, "d%d" % (i // 500))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "file%d" % i), "wb") as f:
        f.write(b"z" * (100 + (x >> 8) % 7901))
P
}
