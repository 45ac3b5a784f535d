#!/usr/bin/env bash
# End-to-end check of how file data reaches the image: copied inside the
# kernel, or through read and write, and shared with the source on a file
# system that can share extents between files.
#
#   copy_test.sh --binary PATH --work DIR --shim PATH [--walker PATH] STEP
#
# STEP is one of
#   identical  on the file system of DIR: the image that the in-kernel copy
#              makes (the fault library's log shows that it was used) and the
#              one that the read and write loop makes are the same, byte for
#              byte, with the clock fixed (faketime)
#   readahead  one tree with enough files to fill the read-ahead's window
#              and to slide it across directories, out of the page cache
#              before each build: the images that builds with read-ahead
#              make (--posix --iso, whose counting pass asks for statuses
#              too; on one CPU; with 64 descriptors; with every call of the
#              read-ahead failing, which the fault library's log shows) are
#              the same, byte for byte, as the one without it; built again
#              with the tree in memory, the read-ahead makes its probes alone
#   reflink    as root, on XFS made with reflink and on btrfs, each on a loop
#              device over a sparse file in a temporary folder: the image
#              shares the extents of its large files with their sources
#              (filefrag), and 7-Zip and libudfread read it back byte for byte
# --shim is the fault library (fault_shim.c), here only logging; --walker is
# the libudfread walker (udfread_walk.c), "-" when it could not be built;
# without it the script compiles one into DIR.
#
# Where the machine cannot do a step (not root, no loop device, no mount of
# the file system) it prints "SKIPPED: ..." and exits 77; a missing tool
# does the same, or fails when CI is set in the environment.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary=
work=
shim=
walker=
step=
value_option --binary binary
value_option --work work
value_option --shim shim
value_option --walker walker
step_words step= identical readahead reflink
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$work" ] && [ -n "$step" ] || usage
make_folder work

# The files of a tree: sizes around the 64 KiB from which data is copied
# inside the kernel and aligned, files of several extents' worth of blocks,
# tails that end inside a block, small and empty files.
make_copy_tree() {
	local root=$1 size index=0
	mkdir -p "$root/sub/deeper" || exit 1
	for size in 0 100 2048 65535 65536 65537 200000 1048576 3000001; do
		random_file "$root/f$index.bin" "$size" || exit 1
		index=$((index + 1))
	done
	random_file "$root/sub/small.txt" 4099 &&
		random_file "$root/sub/deeper/odd.bin" 524289 &&
		random_file "$root/sub/even.bin" 131072 || exit 1
}

# build TREE IMAGE [ENV...]: one build with the clock fixed, the access
# times set first (reading the tree may move them).
# After "--", options of the build, and of how it runs: --taskset on the
# first CPU alone, --ulimit with at most 64 descriptors open.
build() {
	local tree=$1 image=$2 runner=() options=()
	shift 2
	local settings=()
	while [ $# -gt 0 ] && [ "$1" != -- ]; do
		settings+=("$1")
		shift
	done
	[ $# -gt 0 ] && shift
	while [ $# -gt 0 ]; do
		case $1 in
			--taskset) runner=(taskset -c 0) ;;
			--ulimit) runner=(sh -c 'ulimit -n 64 && exec "$@"' sh) ;;
			*) options+=("$1") ;;
		esac
		shift
	done
	find "$tree" -exec touch -a -h -d '2020-01-01 00:00:00' {} + || exit 1
	rm -f "$image"
	# A sanitized binary must accept the libraries preloaded ahead of its
	# runtime.
	env "${settings[@]}" ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0" \
		TZ=UTC faketime -f '2024-03-05 10:20:30' "${runner[@]}" "$binary" --quiet \
		"${options[@]}" "$tree" "$image" "Copy test" ||
		fail "building $image exited with status $?"
}

step_identical() {
	need faketime faketime
	[ -n "$shim" ] && [ -f "$shim" ] || fail "no fault library (--shim)"
	local dir=$work/identical
	rm -rf "$dir"
	mkdir -p "$dir" || exit 1
	make_copy_tree "$dir/tree"

	build "$dir/tree" "$dir/kernel.udf" LD_PRELOAD="$shim" FAULT_PATH=kernel.udf \
		FAULT_LOG="$dir/kernel.log"
	grep -q '^copy_file_range:out .* - ' "$dir/kernel.log" ||
		fail "the build made no in-kernel copy into the image"
	if grep -q '^copy_file_range:out .* -[0-9]* - ' "$dir/kernel.log"; then
		fail "an in-kernel copy failed: $(grep '^copy_file_range' "$dir/kernel.log" | head -3)"
	fi
	build "$dir/tree" "$dir/loop.udf" PLATTERPRESS_NO_COPY_RANGE=1
	cmp "$dir/kernel.udf" "$dir/loop.udf" ||
		fail "the in-kernel copy and the read and write loop made different images"
	rm -rf "$dir"
	echo "PASSED: the in-kernel copy and the read and write loop make identical images"
}

# Drops the tree's files from the page cache (clean pages only: they were
# written out first), so that the read-ahead finds work to do.
evict_tree() {
	sync
	find "$1" -type f -exec dd iflag=nocache count=0 status=none if={} \; || exit 1
}

step_readahead() {
	need faketime faketime
	[ -n "$shim" ] && [ -f "$shim" ] || fail "no fault library (--shim)"
	local dir=$work/readahead tree index way
	rm -rf "$dir"
	mkdir -p "$dir" || exit 1
	tree=$dir/tree
	make_copy_tree "$tree"
	# Files ahead in a directory, across a subdirectory met halfway, and
	# entries that are no file, which are asked for their status alone.
	mkdir -p "$tree/many/half" || exit 1
	for index in $(seq 1 150); do
		printf 'file %s\n' "$index" > "$tree/many/m$index.txt" || exit 1
		[ "$index" = 75 ] && random_file "$tree/many/half/big.bin" 9000000
	done
	ln -s m1.txt "$tree/many/link" && mkfifo "$tree/many/fifo" || exit 1

	# The listing as the file system keeps it; then sorted, with every
	# status recorded (-p: the change times too, which the touch of the
	# access times moves, but --reproducible does not record).
	evict_tree "$tree"
	build "$tree" "$dir/plain-off.udf" PLATTERPRESS_NO_READAHEAD=1
	evict_tree "$tree"
	build "$tree" "$dir/plain.udf"
	cmp "$dir/plain-off.udf" "$dir/plain.udf" ||
		fail "the build with read-ahead made another image than the one without"
	# Two names of one file: without -p, the read of the first moves the
	# access time that the second records, by the clock; -p records one.
	ln "$tree/many/m2.txt" "$tree/many/hard" || exit 1
	local options=(--posix --iso --reproducible)
	evict_tree "$tree"
	build "$tree" "$dir/off.udf" PLATTERPRESS_NO_READAHEAD=1 -- "${options[@]}"
	need taskset util-linux
	for way in on one-cpu few-descriptors failing; do
		evict_tree "$tree"
		case $way in
			on) build "$tree" "$dir/$way.udf" -- "${options[@]}" ;;
			one-cpu) build "$tree" "$dir/$way.udf" -- "${options[@]}" --taskset ;;
			few-descriptors) build "$tree" "$dir/$way.udf" -- "${options[@]}" --ulimit ;;
			failing)
				build "$tree" "$dir/$way.udf" LD_PRELOAD="$shim" FAULT_CALL=readahead \
					FAULT_ACTION=EIO FAULT_LOG="$dir/failing.log" -- "${options[@]}"
				# Its threads' calls, not only the probe of the walk.
				grep '^readahead .* injected ' "$dir/failing.log" | grep -qv ' preadv2$' ||
					fail "the read-ahead made no call that the fault library could fail" ;;
		esac
		cmp "$dir/off.udf" "$dir/$way.udf" ||
			fail "the build with read-ahead ($way) made another image than the one without"
	done
	# The tree is in memory now: the read-ahead asks nothing, and only
	# probes now and then whether it still is.
	build "$tree" "$dir/warm.udf" LD_PRELOAD="$shim" FAULT_CALL=readahead FAULT_TIMES=0 \
		FAULT_LOG="$dir/warm.log" -- "${options[@]}"
	cmp "$dir/off.udf" "$dir/warm.udf" ||
		fail "the build with read-ahead (warm) made another image than the one without"
	grep -q ' preadv2$' "$dir/warm.log" && ! grep -qv ' preadv2$' "$dir/warm.log" ||
		fail "in a tree in memory the read-ahead asked for more than its probes"
	rm -rf "$dir"
	echo "PASSED: builds with and without read-ahead make identical images"
}

# The loop file system of one kind, and how to take it down again.
loop_device=
loop_mount=
loop_folder=

take_down() {
	if [ -n "$loop_mount" ]; then
		umount "$loop_mount" 2>/dev/null
		loop_mount=
	fi
	if [ -n "$loop_device" ]; then
		losetup -d "$loop_device" 2>/dev/null
		loop_device=
	fi
	if [ -n "$loop_folder" ]; then
		rm -rf "$loop_folder"
		loop_folder=
	fi
}
trap take_down EXIT

# set_up KIND MKFS...: mounts a fresh file system at loop_mount, or sets
# why to the reason it cannot be made here.
why=
set_up() {
	local kind=$1
	shift
	why=
	loop_folder=$(mktemp -d "$work/loop-$kind.XXXXXX") || { why="no temporary folder"; return; }
	truncate -s 1G "$loop_folder/fs.img" || { why="no sparse backing file"; return; }
	"$@" "$loop_folder/fs.img" >"$loop_folder/mkfs.out" 2>&1 ||
		{ why="$1 failed: $(tail -1 "$loop_folder/mkfs.out")"; return; }
	loop_device=$(losetup --find --show "$loop_folder/fs.img" 2>"$loop_folder/losetup.out") ||
		{ loop_device=; why="no loop device: $(tail -1 "$loop_folder/losetup.out")"; return; }
	mkdir "$loop_folder/mnt" || { why="no mount point"; return; }
	mount -t "$kind" "$loop_device" "$loop_folder/mnt" 2>"$loop_folder/mount.out" ||
		{ why="cannot mount $kind: $(tail -1 "$loop_folder/mount.out")"; return; }
	loop_mount=$loop_folder/mnt
}

# Bytes of a file's extents that filefrag flags shared.
shared_bytes() {
	filefrag -v -b4096 "$1" | awk -F: '
		/^ *[0-9]+:/ && /shared/ { sum += $4 }
		END { print sum * 4096 }'
}

# The part of the large files' data that must be shared: every whole 4 KiB
# block but the last, which the block tail or a neighbouring structure may
# have to write.
expected_shared() {
	find "$1" -type f -size +65535c -printf '%s\n' |
		awk '{ blocks = int($1 / 4096) - 1; if (blocks > 0) sum += blocks } END { print sum * 4096 }'
}

# check_on KIND MKFS...: checks an image built on that file system; returns
# 3 with why set when the file system cannot be made here.
check_on() {
	local kind=$1 shared expected
	set_up "$@"
	if [ -n "$why" ]; then
		take_down
		why="$kind: $why"
		return 3
	fi

	make_copy_tree "$loop_mount/tree"
	sync
	"$binary" --quiet "$loop_mount/tree" "$loop_mount/image.udf" "Copy test" ||
		fail "$kind: the build exited with status $?"
	shared=$(shared_bytes "$loop_mount/image.udf")
	expected=$(expected_shared "$loop_mount/tree")
	[ "$shared" -ge "$expected" ] ||
		fail "$kind: the image shares $shared bytes with its sources, expected at least $expected:
$(filefrag -v "$loop_mount/image.udf")"

	7zz x -o"$loop_mount/x" "$loop_mount/image.udf" >"$loop_mount/7zip.out" 2>&1 ||
		fail "$kind: 7-Zip exited with status $?: $(tail -3 "$loop_mount/7zip.out")"
	diff -r "$loop_mount/tree" "$loop_mount/x" >/dev/null ||
		fail "$kind: 7-Zip extracts other contents: $(diff -rq "$loop_mount/tree" "$loop_mount/x" | head -5)"
	"$walker" "$loop_mount/image.udf" | LC_ALL=C sort > "$loop_mount/walk.list" ||
		fail "$kind: udfread_walk failed"
	walk_listing "$loop_mount/tree" | LC_ALL=C sort > "$loop_mount/expected.list"
	diff "$loop_mount/expected.list" "$loop_mount/walk.list" >/dev/null ||
		fail "$kind: libudfread reads other contents: $(diff "$loop_mount/expected.list" "$loop_mount/walk.list" | head -5)"
	echo "PASSED: $kind: $shared bytes of the image shared with its sources (at least $expected expected), read back by 7-Zip and libudfread"
	take_down
}

step_reflink() {
	[ "$(id -u)" = 0 ] || skip_always "needs root for loop devices and mounts"
	command -v losetup >/dev/null 2>&1 || skip_always "losetup (util-linux) is not installed"
	need filefrag e2fsprogs
	need 7zz 7zip
	need_walker
	need mkfs.xfs xfsprogs
	need mkfs.btrfs btrfs-progs

	local checked=0 reasons=
	if check_on xfs mkfs.xfs -q -m reflink=1; then
		checked=$((checked + 1))
	else
		reasons=$why
	fi
	if check_on btrfs mkfs.btrfs -q; then
		checked=$((checked + 1))
	else
		reasons="${reasons:+$reasons; }$why"
	fi
	[ $checked -gt 0 ] || skip_always "no copy-on-write file system could be made here ($reasons)"
	[ -z "$reasons" ] || echo "SKIPPED in part: $reasons"
}

"step_$step"
