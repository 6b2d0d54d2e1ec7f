#!/usr/bin/env bash
# How many corpus images have their root listed: by `debugfs -R "ls -l /"` and
# by `zarnfeld-cli ls -a IMAGE /`, measured in the same run. One line per image
# (debugfs yes/no, ours yes/no, our error or else first warning), then the
# two counts. Usage: scripts/corpus-reach.sh [zarnfeld-cli] [corpus folder]
set -uo pipefail
cd "$(dirname "$0")/.."
cli=$(realpath "${1:-build/cli/zarnfeld-cli}")
corpus=${2:-../shared/corpus/e2fsprogs}
debugfs=$(command -v debugfs || echo /usr/sbin/debugfs)
[ -x "$cli" ] || { echo "no $cli: build first" >&2; exit 2; }
[ -d "$corpus" ] || { echo "no corpus at $corpus" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

one() {
  local source=$1 name image ours=no theirs=no reason
  name=$(basename "$source")
  image=$work/$name.img
  case $name in
  *.bz2) bzip2 -dc "$source" >"$image" ;;
  *) gzip -dc "$source" >"$image" ;;
  esac
  # debugfs lists the root when at least one entry line comes out.
  if timeout 60 "$debugfs" -R "ls -l /" "$image" 2>/dev/null | grep -Eq '^ +[0-9]+ +[0-7]+ \([0-9]+\)'; then
    theirs=yes
  fi
  if timeout 60 "$cli" ls -a "$image" / >"$work/$name.out" 2>"$work/$name.err"; then
    ours=yes
  fi
  # The error, else the first warning.
  reason=$( (grep -v -e '^$' -e ': warning: ' "$work/$name.err"; grep ': warning: ' "$work/$name.err") | head -1 |
    tr '\t' ' ' | sed "s|$work/||g")
  rm -f "$image" "$work/$name.out" "$work/$name.err"
  printf '%s\t%s\t%s\t%s\n' "$name" "$theirs" "$ours" "$reason"
}
export -f one
export work cli debugfs

find "$corpus" -maxdepth 1 -name '*.img.*' | sort |
  xargs -P 6 -I{} bash -c 'one "$1"' _ {} | sort >"$work/table"
cat "$work/table"
total=$(wc -l <"$work/table")
echo "debugfs lists the root of $(awk -F'\t' '$2=="yes"' "$work/table" | wc -l) of $total images"
echo "zarnfeld-cli lists the root of $(awk -F'\t' '$3=="yes"' "$work/table" | wc -l) of $total images"
echo "listed by debugfs, not by zarnfeld-cli: $(awk -F'\t' '$2=="yes" && $3=="no"' "$work/table" | wc -l)"
