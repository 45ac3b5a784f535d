#!/usr/bin/env bash
# Makes the source tree whose -p images the end-to-end tests check:
#   make_posix_tree.sh DIR
# DIR must not exist yet or be empty. Owners other than the caller's and
# devices need root: without it they are left out, and the tree says so in
# DIR.notes (one line each).
#
# What the tree holds:
#   links/         relative, absolute, dangling and directory symlinks, a
#                  symlink to a symlink, "." and ".." targets, a target with
#                  names outside ASCII
#   hard/          a file with three names in two directories (hard/a/one,
#                  hard/b/two, hard/b/three)
#   modes/         files and directories of modes 0755, 0700, 0644, 0600,
#                  4755, 2755 and 1777
#   owners/        files and a directory of several owners (root only)
#   special/       a FIFO, a socket, a character and a block device (the
#                  devices as root only)
#   plain/         regular files of a few sizes, one of them sparse and 8 MB
#                  long (a small image is too small a disc for udfclient)
# Every modification time has a fraction of a second.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 1 ]; then
	echo "usage: $0 DIR" >&2
	exit 2
fi
root=$1
if [ -e "$root" ] && [ -n "$(ls -A "$root")" ]; then
	echo "$0: $root exists and is not empty" >&2
	exit 2
fi
mkdir -p "$root"
notes=$root.notes
: > "$notes"
# The same modes whatever the caller's umask; the modes/ entries set theirs.
umask 022

mkdir -p "$root/plain" "$root/links/sub" "$root/hard/a" "$root/hard/b" "$root/modes" \
	"$root/special"
printf 'hello\n' > "$root/plain/hello.txt"
head -c 5000 /dev/urandom > "$root/plain/random.bin"
: > "$root/plain/empty"
truncate -s 8M "$root/plain/sparse.bin"
printf 'start' | dd of="$root/plain/sparse.bin" conv=notrunc status=none
printf 'd\303\251j\303\240 vu\n' > "$root/plain/d$(printf '\303\251')j$(printf '\303\240').txt"

ln -s ../plain/hello.txt "$root/links/relative"
ln -s /etc/hostname "$root/links/absolute"
ln -s does/not/exist "$root/links/dangling"
ln -s ../plain "$root/links/to_dir"
ln -s relative "$root/links/to_link"
ln -s . "$root/links/dot"
ln -s .. "$root/links/sub/up"
ln -s / "$root/links/root"
ln -s "../plain/d$(printf '\303\251')j$(printf '\303\240').txt" "$root/links/unicode"

printf 'one file, three names\n' > "$root/hard/a/one"
ln "$root/hard/a/one" "$root/hard/b/two"
ln "$root/hard/a/one" "$root/hard/b/three"

for mode in 0755 0700 0644 0600 4755 2755 1777; do
	printf 'mode %s\n' "$mode" > "$root/modes/file_$mode"
	chmod "$mode" "$root/modes/file_$mode"
	mkdir "$root/modes/dir_$mode"
	chmod "$mode" "$root/modes/dir_$mode"
done

mkfifo -m 0640 "$root/special/fifo"
perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(), Local => $ARGV[0],
	Listen => 1) or die "socket: $!"' "$root/special/socket"

if [ "$(id -u)" = 0 ]; then
	mkdir -p "$root/owners/by_1000"
	printf 'owned\n' > "$root/owners/by_1000/file"
	chown -R 1000:1000 "$root/owners/by_1000"
	printf 'owned\n' > "$root/owners/by_4242"
	chown 4242:99 "$root/owners/by_4242"
	printf 'owned\n' > "$root/owners/group_only"
	chgrp 65534 "$root/owners/group_only"
	ln -s by_4242 "$root/owners/link_by_31337"
	chown -h 31337:31337 "$root/owners/link_by_31337"
	if mknod -m 0620 "$root/special/char" c 1 3 2>/dev/null &&
		mknod -m 0660 "$root/special/block" b 7 1234 2>/dev/null; then
		:
	else
		rm -f "$root/special/char" "$root/special/block"
		echo "no devices: mknod is not allowed here" >> "$notes"
	fi
else
	echo "no other owners and no devices: not run as root" >> "$notes"
fi

# Fractions of seconds on every modification time, links and the root
# included; directories last, as adding their entries moved their times.
count=0
find "$root" ! -type d -print0 | while IFS= read -r -d '' path; do
	count=$((count + 1))
	touch -h -m -d "2021-05-06 07:08:09.$(printf '%06d' $((count * 7919 % 1000000)))123" "$path"
done
find "$root" -depth -type d -print0 | while IFS= read -r -d '' path; do
	count=$((count + 1))
	touch -m -d "2022-11-12 13:14:15.$(printf '%06d' $((count * 104729 % 1000000)))987" "$path"
done
