#!/usr/bin/env bash
# Runs the README's backup script, as printed there, on a disk image whose
# second partition has a /home with awkward names; the backup must match it.
#   readme-backup.sh README CLI_DIR
set -euo pipefail
readme=$1
export PATH=$2:$PATH LC_ALL=C.UTF-8
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

sed -n '/^## In scripts/,/^## /p' "$readme" | sed -n '/^```bash$/,/^```$/p' | sed '1d;$d' >backup-home.sh
grep -q 'cli export' backup-home.sh || { echo "FAIL: no backup script in the README" >&2; exit 1; }
chmod +x backup-home.sh

mkdir -p root/home/anna/docs root/home/bo root/etc
echo "notes" >root/home/anna/notes.txt
head -c 300000 /dev/urandom >root/home/anna/docs/photo.jpg
printf 'x' >"root/home/bo/tab"$'\t'"and"$'\n'"newline"
printf 'y' >"root/home/bo/back\\slash"
ln -s notes.txt root/home/anna/link
echo "not home" >root/etc/passwd
mke2fs -q -F -t ext2 -d root part2.img 24M >/dev/null
truncate -s 40M disk.img
printf 'label: dos\n2048,10M,83\n,,83\n' | sfdisk -q disk.img
start=$(sfdisk -d disk.img | sed -n 's/^disk.img2 : start= *\([0-9]*\),.*/\1/p')
dd if=part2.img of=disk.img bs=512 seek="$start" conv=notrunc status=none

./backup-home.sh disk.img backup
# Regular files and folders travel; the symbolic link does not.
rm root/home/anna/link
diff -r root/home backup/home
