#!/usr/bin/env bash
# End-to-end check of an image written to standard output (`-') or a pipe,
# in order: the same bytes as a build into a file, and a stream that stops
# short, with exit status 1 and a message, whenever it cannot be whole.
#
#   pipe_test.sh --binary PATH --work DIR STEP
#
# STEP is one of
#   same       for each option set (plain, -p, --iso, boot entries with a
#              boot information table, each revision), a small tree with a
#              sparse file built into a file and into `-', and into a FIFO
#              once, under a fixed clock: the images are the same bytes
#   sparse     a tree with a 5 GiB sparse file: what `-' writes to a pipe is
#              the file build's image (cmp)
#   stops      `| head -c 1M' ends with exit 1 and the message; a file that
#              grows while the image is written stops the stream short of
#              the image, exit 1 and the message; `-t -' is a command-line
#              error; a terminal as standard output stays refused
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary=
work=
step=
value_option --binary binary
value_option --work work
step_words step= same sparse stops
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$work" ] && [ -n "$step" ] || usage
make_folder work
# The fixed clock of reproducible builds; a plain build would record the
# moment it closes the volume.
export SOURCE_DATE_EPOCH=1700000000

tree=$work/tree-$step

make_small_tree() {
	rm -rf "$tree"
	mkdir -p "$tree/a/b" "$tree/boot" || fail "mkdir"
	printf 'hi\n' > "$tree/a/b/x.txt" &&
		random_file "$tree/a/r.bin" 70000 &&
		random_file "$tree/boot/loader.bin" 4096 &&
		sparse_file "$tree/sparse.bin" 3000000 0:11:4096 2000000:12:5000 &&
		: > "$tree/empty" || fail "making the tree"
}

# build_both NAME OPTIONS...: the tree into a file and into `-'; they must
# be the same bytes.
build_both() {
	local name=$1
	shift
	local file=$work/$name.file piped=$work/$name.piped
	rm -f "$file" "$piped"
	"$binary" --quiet "$@" "$tree" "$file" "Pipe test" > "$work/file.out" 2>&1 ||
		{ cat "$work/file.out"; fail "$name: the build into a file exited with $?"; }
	"$binary" "$@" "$tree" - "Pipe test" 2> "$work/piped.err" | cat > "$piped" ||
		{ cat "$work/piped.err"; fail "$name: the build into \`-' exited with $?"; }
	grep -q '^Finished$' "$work/piped.err" ||
		{ cat "$work/piped.err"; fail "$name: no summary on standard error"; }
	cmp "$file" "$piped" || fail "$name: the image written to \`-' differs"
	rm -f "$file" "$piped"
}

step_same() {
	make_small_tree
	local revision
	for revision in 1.02 1.50 2.01 2.50 2.60; do
		build_both "plain-$revision" -r "$revision"
	done
	build_both posix -p
	build_both iso --iso
	build_both iso-posix-2.60 --iso -p -r 2.60
	build_both boot --boot boot/loader.bin --boot-info-table --boot-load-size 8
	# A FIFO as the output path is streamed too.
	local fifo=$work/fifo
	rm -f "$fifo" && mkfifo "$fifo" || fail "mkfifo"
	cat "$fifo" > "$work/fifo.piped" &
	local reader=$!
	"$binary" --quiet "$tree" "$fifo" "Pipe test" > "$work/fifo.out" 2>&1 ||
		{ cat "$work/fifo.out"; fail "the build into a FIFO exited with $?"; }
	wait "$reader"
	"$binary" --quiet "$tree" "$work/fifo.file" "Pipe test" > /dev/null 2>&1 ||
		fail "the build into a file exited with $?"
	cmp "$work/fifo.file" "$work/fifo.piped" || fail "the image written to a FIFO differs"
	rm -f "$fifo" "$work/fifo.file" "$work/fifo.piped"
	echo "same: every option set writes the same bytes to \`-' as to a file"
}

step_sparse() {
	rm -rf "$tree"
	mkdir -p "$tree" || fail "mkdir"
	sparse_file "$tree/huge.bin" $((5 * 1024 * 1024 * 1024 + 3000)) 0:21:4096 \
		4294967296:22:5000 || fail "making the tree"
	local file=$work/sparse.file
	"$binary" --quiet "$tree" "$file" "Pipe test" > /dev/null 2>&1 ||
		fail "the build into a file exited with $?"
	# cmp rather than two checksums: half the reading of 5 GiB.
	"$binary" --quiet "$tree" - "Pipe test" | cmp - "$file" ||
		fail "the image written to \`-' differs, or the build exited with ${PIPESTATUS[0]}"
	rm -f "$file"
	rm -rf "$tree"
	echo "sparse: 5 GiB through a pipe, the file build's bytes"
}

# expect_stop WHAT STATUS: the build's status and its messages in
# $work/stop.err.
expect_stop() {
	[ "$2" = 1 ] || { cat "$work/stop.err"; fail "$1: exit status $2, not 1"; }
	grep -q "is incomplete .*: what was written must be discarded" "$work/stop.err" ||
		{ cat "$work/stop.err"; fail "$1: no message that the image is incomplete"; }
}

step_stops() {
	rm -rf "$tree"
	mkdir -p "$tree" || fail "mkdir"
	random_file "$tree/a.bin" $((8 * 1024 * 1024)) && printf 'short\n' > "$tree/z.txt" ||
		fail "making the tree"
	local statuses
	"$binary" "$tree" - "Pipe test" 2> "$work/stop.err" | head -c 1M > /dev/null
	statuses=("${PIPESTATUS[@]}")
	expect_stop "| head -c 1M" "${statuses[0]}"
	grep -q "the reader of the pipe closed it" "$work/stop.err" ||
		{ cat "$work/stop.err"; fail "| head -c 1M: no message naming the pipe"; }

	# The pipe holds the build inside a.bin's data until the reader has
	# made z.txt grow.
	local length
	length=$("$binary" "$tree" - "Pipe test" 2> "$work/stop.err" |
		{ head -c 1 > /dev/null; printf 'longer\n' >> "$tree/z.txt"; wc -c; })
	statuses=("${PIPESTATUS[@]}")
	expect_stop "a file that grows" "${statuses[0]}"
	grep -q "File \`/z.txt' changed between the layout of the image and the copy of its data: its size is not the same" "$work/stop.err" ||
		{ cat "$work/stop.err"; fail "a file that grows: not named"; }
	# The reader took one byte before it counted; --print-size works with `-'.
	local whole
	whole=$("$binary" --print-size "$tree" - "Pipe test" | sed -n 's/.*(\([0-9]*\) bytes)$/\1/p')
	[ -n "$whole" ] && [ $((length + 1)) -lt "$whole" ] ||
		fail "a file that grows: $((length + 1)) bytes written of ${whole:-?}"

	local status=0
	"$binary" -t "$tree" - "Pipe test" > "$work/usage.out" 2>&1 || status=$?
	[ "$status" = 2 ] || { cat "$work/usage.out"; fail "-t -: exit status $status, not 2"; }
	grep -q "^ERROR: \`-t' " "$work/usage.out" || { cat "$work/usage.out"; fail "-t -: no message"; }

	need script bsdutils
	status=0
	script -qec "$binary $tree - Terminal" /dev/null > "$work/terminal.out" 2>&1 || status=$?
	[ "$status" = 1 ] || { cat "$work/terminal.out"; fail "a terminal: exit status $status"; }
	grep -q "it is a terminal, and an image needs a seekable output" "$work/terminal.out" ||
		{ cat "$work/terminal.out"; fail "a terminal: not refused"; }
	rm -rf "$tree"
	echo "stops: a closed pipe, a grown file, -t - and a terminal"
}

"step_$step"
