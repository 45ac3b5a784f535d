#!/usr/bin/env bash
# The Linux kernel's udf driver reads the times a hostile tree gives, as the
# image clamps them to the years 1 to 9999: before them as the first second
# of the year 1, which no other reader here shows, after them as the last
# second of the year 9999.
#
#   kernel_times.sh --binary PLATTERPRESS --cache DIR --work DIR
#
# The trees lie on a tmpfs (which keeps any time) in a mount namespace of the
# script's own: the source with times outside the years, and the tree the
# kernel must see, with the clamped ones. Needs root and unshare; exits 77
# (SKIPPED) without them, as tests/vm/vm_check.sh does where qemu cannot run.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary= cache= work= inside=
value_option --binary binary
value_option --cache cache
value_option --work work
flag_option --inside inside
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$cache" ] && [ -n "$work" ] || usage

if [ -z "${inside-}" ]; then
	[ "$(id -u)" -eq 0 ] || skip "needs root, to mount a tmpfs"
	need unshare util-linux
	mkdir -p "$work" || exit 1
	exec unshare -m bash "$0" --inside --binary "$binary" --cache "$cache" --work "$work"
fi

set -e
trees=$work/trees
mkdir -p "$trees"
mount -t tmpfs tmpfs "$trees"
cd "$trees"
# Each file: its name, the time the source gives it, the time the kernel
# must read.
while read -r name given read; do
	for tree in source expected; do
		mkdir -p "$tree/$(dirname "$name")"
		printf '%s\n' "$name" > "$tree/$name"
	done
	touch -d "@$given" "source/$name"
	touch -d "@$read" "expected/$name"
done <<-EOF
	ok 1700000000 1700000000
	minus1199 -99999999999 -62135596800
	year0 -62135596801 -62135596800
	first -62135596800 -62135596800
	last 253402300799 253402300799
	year10000 253402300800 253402300799
	year3170843 99999999999999 253402300799
	unconvertible -100000000000000000 -62135596800
	dir/in 1700000000 1700000000
EOF
touch -d @999999999999 source/dir
touch -d @253402300799 expected/dir
touch -d @1700000000 source expected

images=()
for revision in 2.01 1.50; do
	for posix in "" -p; do
		image=$work/times-$revision$posix.udf
		TZ=UTC0 "$binary" -v0 -r "$revision" $posix source "$image" Times
		images+=(--image "$image:udf:ro:$trees/expected:type,size,digest,mtime")
	done
done
set +e
bash "$here/../vm/vm_check.sh" --cache "$cache" --work "$work/vm" "${images[@]}"
