#!/usr/bin/env bash
# Makes a small ext2 image to look at: a few folders and files, a symbolic
# link, a fifo and a device node. Usage: make-sample.sh IMAGE
set -euo pipefail
# mke2fs and debugfs are in /usr/sbin, not on an ordinary user's PATH on Debian.
PATH=$PATH:/usr/sbin:/sbin
image=${1:?usage: make-sample.sh IMAGE}
tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT

mkdir -p "$tree/etc" "$tree/home/user/projects" "$tree/var/log" "$tree/dev"
printf 'sample\n' > "$tree/etc/hostname"
printf '/dev/sda1  /  ext2  defaults  0  1\n' > "$tree/etc/fstab"
printf 'Notes kept on an ext2 volume.\n' > "$tree/home/user/notes.txt"
printf 'notes, the day before\n' > "$tree/home/user/notes.txt~"
printf 'export PATH=$HOME/bin:$PATH\n' > "$tree/home/user/.profile"
printf 'call the plumber\nwater the plants\n' > "$tree/home/user/todo.txt"
head -c 24000 /dev/urandom > "$tree/home/user/report-2025.odt"
head -c 31000 /dev/urandom > "$tree/home/user/report-2026.odt"
head -c 184000 /dev/urandom > "$tree/home/user/holiday.jpg"
printf 'int main(void) { return 0; }\n' > "$tree/home/user/projects/main.c"
seq 1 2000 > "$tree/var/log/messages"
printf 'Zarnfeld sample volume.\n' > "$tree/README"
ln -s home/user/notes.txt "$tree/notes"
mkfifo "$tree/home/user/pipe"

rm -f "$image"
mke2fs -q -F -t ext2 -L sample -d "$tree" "$image" 4096 >/dev/null
# A device node needs no privileges this way.
printf 'cd /dev\nmknod null c 1 3\nsif null mode 020666\n' > "$tree/commands"
debugfs -w -f "$tree/commands" "$image" >/dev/null 2>&1
