#!/usr/bin/env bash
# The library graph of docs/architecture.md, taken from CMake's own target
# graph: prints it as a mermaid block. With --check, fails when the block in
# docs/architecture.md differs from what the build says.
set -euo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cmake -S . -B "$scratch/build" -G Ninja --graphviz="$scratch/graph.dot" >/dev/null

# The product's libraries and programs, and what they link from outside.
ours='^(zarnfeld(_(platform|blocks|volume|files|discovery|transfer|settings|ui))?|zarnfeld-cli|geoprobe(_lib)?)$'
outside='^(Qt6::Core|Qt6::DBus|Qt6::Widgets|PkgConfig::BLKID)$'

diagram() {
  echo '```mermaid'
  echo 'graph TD'
  # graphviz lines end in "// from -> to".
  sed -n 's|.*"node[0-9]*" -> "node[0-9]*".*// \(.*\) -> \(.*\)$|\1 \2|p' "$scratch/graph.dot" |
    while read -r from to; do
      if [[ $from =~ $ours ]] && [[ $to =~ $ours || $to =~ $outside ]]; then
        echo "  ${from//[^a-zA-Z0-9]/_}[\"$from\"] --> ${to//[^a-zA-Z0-9]/_}[\"$to\"]"
      fi
    done | sort -u
  echo '```'
}

if [ "${1:-}" = "--check" ]; then
  documented=$(sed -n '/^```mermaid$/,/^```$/p' docs/architecture.md)
  if [ "$documented" != "$(diagram)" ]; then
    echo "docs/architecture.md: the library graph differs from the build; scripts/architecture.sh prints the new one" >&2
    diff <(echo "$documented") <(diagram) >&2 || true
    exit 1
  fi
else
  diagram
fi
