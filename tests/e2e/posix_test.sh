#!/usr/bin/env bash
# End-to-end check of -p images: builds them of a tree of links, hard links,
# modes, owners and special files (make_posix_tree, tests/harness.sh) and has
# real readers read them back.
#
#   posix_test.sh --binary PATH --work DIR [--walker PATH] [--vm-cache DIR]
#                 [--revision REV] STEP...
#
# STEP is one of
#   tree       make the source tree and its expected listings
#   image      build the -p image of revision REV; check the exit status,
#              that nothing was warned about, and the progress lines of links
#   udfinfo    the counts of files and directories
#   udfclient  every regular file of an ASCII path fetched, byte for byte
#   udfread    every directory and regular file, with size and CRC, through
#              libudfread
#   7zip       7-Zip refuses the whole image, which holds links and special
#              files; a -p image of the part that holds only directories and
#              regular files (hard/: three names of one file) it extracts
#   kernel     the Linux kernel mounts the images of every revision given
#              (2.01 and 1.50 without --revision) in one VM boot: every entry's type,
#              mode, owner, link count, size, bytes, modification time to the
#              microsecond, link target and device numbers must be those of
#              the source (tests/vm/vm_check.sh); in the same boot, a
#              reproducible -p image with exclusions made for the purpose
#   iso        a -p --iso image of the tree, whose Rock Ridge tree bsdtar
#              extracts (-xpf) and xorriso lists: every entry's type, mode,
#              owner, link count, size, bytes, modification time to the
#              second, link target and device numbers must be those of the
#              source; the Joliet tree holds the directories and files alone
#   cleanup    remove the images of revision REV once every step passed
# --walker is the libudfread walker (udfread_walk.c); without it the script
# compiles one into DIR, and with "-" it counts as not installed. --vm-cache
# is where the kernel step keeps what it downloads.
#
# A reader that is not installed makes its step print "SKIPPED: ..." and
# exit 77, or fail when CI is set in the environment.
set -u -o pipefail
# The images are -p images of the default kind: the kernel step makes its
# reproducible one itself.
unset SOURCE_DATE_EPOCH

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
# shellcheck source=common.sh
. "$here/common.sh"
e2e_arguments tree image udfinfo udfclient udfread 7zip kernel iso cleanup
parse_arguments "$@"
[ ${#steps[@]} -gt 0 ] || usage
e2e_work

tree=$work/tree
expected_list=$work/expected.list
export LC_ALL=C.UTF-8

volume_name() {
	echo "Posix $1"
}

need_tree() {
	[ -f "$work/tree.done" ] || fail "no source tree in $work: run the tree step first"
}

step_tree() {
	rm -rf "$tree" "$tree.notes" "$work/tree.done"
	make_posix_tree "$tree" || fail "making the source tree"
	while IFS= read -r note; do
		echo "note: $note"
	done < "$tree.notes"
	# What udfread_walk prints of the directories and regular files.
	list_tree "$tree" > "$expected_list" || fail "listing the source tree"
	# Every other entry: libudfread lists links and special files as files.
	(cd "$tree" && find . ! -type d ! -type f -printf '%P\n') | sed 's|^|/|' |
		LC_ALL=C sort > "$work/others.list" || fail "listing the other entries"
	touch "$work/tree.done"
}

step_image() {
	local rev=$1 dir options=(-p)
	dir=$(revision_dir "$rev")
	need_tree
	[ -x "$binary" ] || fail "no --binary given, or $binary is not an executable"
	[ "$rev" = 2.01 ] || options+=(-r "$rev")
	rm -rf "$dir"
	mkdir -p "$dir" || fail "mkdir $dir"
	# The size told first is the size built, and telling it writes nothing.
	local printed status=0
	printed=$("$binary" --print-size "${options[@]}" "$tree" "$dir/image.udf" \
		"$(volume_name "$rev")" 2>&1) || fail "--print-size failed: $printed"
	[ ! -e "$dir/image.udf" ] || fail "--print-size created the output"
	"$binary" "${options[@]}" "$tree" "$dir/image.udf" "$(volume_name "$rev")" \
		> "$dir/build.log" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/build.log"; fail "platterpress exited with status $status"; }
	local size
	size=$(stat -c %s "$dir/image.udf")
	[ "$printed" = "Image size: $((size / 2048)) blocks of 2048 bytes ($size bytes)" ] ||
		fail "--print-size said \`$printed' of an image of $size bytes"
	if grep -E '^(WARNING|ERROR)' "$dir/build.log"; then
		fail "platterpress warned about entries it should record"
	fi
	local line
	for line in "Adding \`/links/relative' -> \`../plain/hello.txt'" \
		"Adding \`/links/absolute' -> \`/etc/hostname'" \
		"Adding \`/special/fifo' (FIFO)" "- Hard links:  2 more names of files already added"; do
		grep -qxF -- "$line" "$dir/build.log" || { cat "$dir/build.log"; fail "no line \`$line'"; }
	done
	grep -qE "^Adding \`/hard/./[a-z]+' \(hard link to \`/hard/./[a-z]+'\)$" "$dir/build.log" ||
		{ cat "$dir/build.log"; fail "no line for a hard link"; }
	touch "$dir/image.done"
}

step_udfinfo() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need udfinfo udftools
	need_image "$rev"
	udfinfo "$dir/image.udf" > "$dir/udfinfo.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/udfinfo.out"; fail "udfinfo exited with status $status"; }
	# Every node that is no directory counts once, whatever its names.
	local files dirs
	files=$(find "$tree" ! -type d -printf '%i\n' | sort -u | wc -l)
	dirs=$(find "$tree" -type d | wc -l)
	grep -qx "numfiles=$files" "$dir/udfinfo.out" &&
		grep -qx "numdirs=$dirs" "$dir/udfinfo.out" &&
		grep -qx "udfrev=$rev" "$dir/udfinfo.out" &&
		grep -qx "integrity=closed" "$dir/udfinfo.out" ||
		{ cat "$dir/udfinfo.out"; fail "udfinfo: expected $files files and $dirs directories"; }
	touch "$dir/reader.udfinfo.ok"
}

step_udfclient() {
	local rev=$1 dir
	dir=$(revision_dir "$rev")
	need udfclient udfclient
	need_image "$rev"
	local volroot
	volroot=$(printf 'ls\nquit\n' | run_udfclient "$dir/image.udf" |
		sed -n '/^Directory listing of \/$/{n;p;q}' |
		sed -E -n 's/^d[rwx-]{9} +-?[0-9]+ +-?[0-9]+ +[0-9]+  //p')
	[ -n "$volroot" ] || fail "udfclient shows no volume"
	local fetched=$dir/udfclient.fetched
	rm -rf "$fetched"
	mkdir -p "$fetched" || fail "mkdir $fetched"
	(cd "$tree" && find . -type f -printf '%P\n') | LC_ALL=C grep -v '[^ -~]' |
		LC_ALL=C sort > "$dir/udfclient.files"
	{
		local path
		while IFS= read -r path; do
			mkdir -p "$fetched/$(dirname "$path")"
			printf 'lcd "%s"\ncd "/%s/%s"\nget "%s"\n' "$fetched/$(dirname "$path")" \
				"$volroot" "$(dirname "$path")" "$(basename "$path")"
		done < "$dir/udfclient.files"
		printf 'quit\n'
	} > "$dir/udfclient.commands"
	run_udfclient "$dir/image.udf" < "$dir/udfclient.commands" > "$dir/udfclient.out" ||
		{ tail -n 20 "$dir/udfclient.out"; fail "udfclient failed"; }
	local path problems=0
	while IFS= read -r path; do
		cmp -s "$tree/$path" "$fetched/$path" || { echo "udfclient: $path differs"; problems=1; }
	done < "$dir/udfclient.files"
	[ $problems -eq 0 ] || { tail -n 40 "$dir/udfclient.out"; fail "udfclient get"; }
	rm -rf "$fetched"
	touch "$dir/reader.udfclient.ok"
}

step_udfread() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need_walker
	need_image "$rev"
	"$walker" "$dir/image.udf" > "$dir/udfread.out" || status=$?
	[ $status -eq 0 ] || fail "udfread_walk exited with status $status"
	# Links and special files come out as files: only directories and
	# regular files are judged.
	awk 'NR == FNR { other[$0] = 1; next }
		{ path = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", path); if (!(path in other)) print }' \
		"$work/others.list" "$dir/udfread.out" | LC_ALL=C sort > "$dir/udfread.list"
	compare "udfread_walk" "$expected_list" "$dir/udfread.list"
	touch "$dir/reader.udfread.ok"
}

step_7zip() {
	local rev=$1 dir status=0 options=(-p -v0)
	dir=$(revision_dir "$rev")
	need 7zz 7zip
	need_image "$rev"
	[ "$rev" = 2.01 ] || options+=(-r "$rev")
	# It takes ICBs of files and directories only: with one link or special
	# file in it, the image is refused as a whole.
	7zz l "$dir/image.udf" > "$dir/7zip.list.out" 2>&1 || status=$?
	[ $status -eq 2 ] && grep -q '^Unsupported feature' "$dir/7zip.list.out" ||
		{ cat "$dir/7zip.list.out"; fail "7zz l took an image with links (status $status)"; }

	# Hard links, owners and modes it reads: each name as a file of its own.
	"$binary" "${options[@]}" "$tree/hard" "$dir/hard.udf" "Hard" || fail "building hard.udf"
	rm -rf "$dir/7zip.extracted"
	status=0
	7zz x -y -o"$dir/7zip.extracted" "$dir/hard.udf" > "$dir/7zip.extract.out" 2>&1 ||
		status=$?
	[ $status -eq 0 ] || { cat "$dir/7zip.extract.out"; fail "7zz x exited with status $status"; }
	diff -r "$tree/hard" "$dir/7zip.extracted" || fail "7-Zip extracted hard.udf wrongly"
	rm -rf "$dir/7zip.extracted" "$dir/hard.udf"
	touch "$dir/reader.7zip.ok"
}

step_kernel() {
	need_tree
	local fields=type,mode,uid,gid,links,size,digest,mtime_us,target,device
	# In the same boot, a reproducible -p image with exclusions, built in a
	# zone east of UTC: every field as the tree has it (the times lie before
	# the build time, so none is clamped; they keep their microseconds),
	# nothing excluded, and a link count without the excluded name.
	local controls=$work/controls
	rm -rf "$controls"
	mkdir -p "$controls" || fail "mkdir $controls"
	cp -a "$tree" "$controls/expected" || fail "copying $tree"
	rm -f "$controls/expected/hard/b/three" "$controls/expected/special/fifo" ||
		fail "leaving out of $controls/expected"
	touch -m -r "$tree/hard/b" "$controls/expected/hard/b" &&
		touch -m -r "$tree/special" "$controls/expected/special" ||
		fail "setting the times of $controls/expected"
	SOURCE_DATE_EPOCH=$(date +%s) TZ=Asia/Kolkata "$binary" -p -x /hard/b/three -x fifo \
		"$tree" "$controls/image.udf" "Controls" > "$controls/build.log" 2>&1 ||
		{ cat "$controls/build.log"; fail "the reproducible -p build failed"; }
	kernel_check "$tree" "$fields" "the -p images" "$@" \
		-- --image "$controls/image.udf:udf:ro:$controls/expected:$fields"
	rm -rf "$controls"
}

# posix_listing DIR: one line per entry below DIR, as a -p image must keep
# it, tab-separated: path, raw mode (type and permissions), owner, group,
# links, the modification time to the second, device numbers, a regular
# file's checksum and size, a link's target.
posix_listing() {
	(cd "$1" && find . -mindepth 1 -printf '%P\0' | LC_ALL=C sort -z |
		while IFS= read -r -d '' path; do
			local line sum=-
			line=$(stat -c '%f	%u	%g	%h	%Y	%t:%T' -- "$path") || exit 1
			if [ -f "$path" ] && [ ! -L "$path" ]; then
				sum=$(cksum < "$path") || exit 1
			fi
			printf '/%s\t%s\t%s\t%s\n' "$path" "$line" "$sum" \
				"$([ -L "$path" ] && readlink -- "$path" || echo -)"
		done)
}

step_iso() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need_tree
	need bsdtar libarchive-tools
	need xorriso xorriso
	mkdir -p "$dir" || fail "mkdir $dir"
	local options=(-p --iso)
	[ "$rev" = 2.01 ] || options+=(-r "$rev")
	"$binary" "${options[@]}" "$tree" "$dir/iso.udf" "$(volume_name "$rev")" \
		> "$dir/iso.log" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/iso.log"; fail "platterpress -p --iso exited with status $status"; }

	# Sockets are no entries bsdtar can make: they are compared by its
	# listing alone. bsdtar counts the links of a file of several names
	# itself, by the names it pairs (not across directories): isoinfo shows
	# the counts recorded.
	local out=$dir/iso.extracted
	rm -rf "$out"
	mkdir -p "$out" || fail "mkdir $out"
	bsdtar -xpf "$dir/iso.udf" -C "$out" > "$dir/iso.bsdtar.out" 2>&1 || status=$?
	(cd "$tree" && find . -type s -printf 's /%P\n' -o -type f -links +1 -printf 'h /%P\n') \
		> "$dir/iso.masked"
	local mask='BEGIN { FS = OFS = "\t" }
		NR == FNR { kind[substr($0, 3)] = substr($0, 1, 1); next }
		kind[$1] == "s" { next }
		kind[$1] == "h" { $5 = "-" }
		{ print }'
	posix_listing "$tree" | awk "$mask" "$dir/iso.masked" - > "$dir/iso.expected" ||
		fail "listing the source tree"
	posix_listing "$out" | awk "$mask" "$dir/iso.masked" - > "$dir/iso.bsdtar.list" ||
		fail "listing what bsdtar extracted"
	rm -rf "$out"
	# The root's own entry is no line of the listing: the extracted folder's
	# mode is bsdtar's.
	compare "bsdtar -xpf (Rock Ridge)" "$dir/iso.expected" "$dir/iso.bsdtar.list"
	bsdtar -tvf "$dir/iso.udf" > "$dir/iso.bsdtar.tv" 2>&1 || fail "bsdtar -tvf failed"
	local socket
	while IFS= read -r socket; do
		grep -qE "^s[-rwxsStT]{9} .* ${socket}\$" "$dir/iso.bsdtar.tv" ||
			{ cat "$dir/iso.bsdtar.tv"; fail "bsdtar -tvf shows no socket $socket"; }
	done < <(cd "$tree" && find . -type s -printf '%P\n')

	isoinfo -R -l -i "$dir/iso.udf" 2>/dev/null | LC_ALL=C awk '
		/^Directory listing of / { dir = substr($0, 22); next }
		/^-/ { name = $0; sub(/^[^[]*\[ *[0-9]+ [0-9A-F]+\] +/, "", name)
			sub(/ $/, "", name); if ($2 > 1) print dir name, $2 }' | LC_ALL=C sort \
		> "$dir/iso.isoinfo.links"
	(cd "$tree" && find . -type f -links +1 -printf '/%P %n\n') | LC_ALL=C sort \
		> "$dir/iso.links.counts"
	compare "isoinfo -R -l (link counts)" "$dir/iso.links.counts" "$dir/iso.isoinfo.links"

	# xorriso shows every link's target as the source has it.
	xorriso -indev "$dir/iso.udf" -find / -type l -exec lsdl -- 2>/dev/null |
		sed -n "s/^l.* '\/\(.*\)' -> '\(.*\)'\$/\/\1 \2/p" | LC_ALL=C sort \
		> "$dir/iso.xorriso.links"
	(cd "$tree" && find . -type l -printf '/%P %l\n') | LC_ALL=C sort \
		> "$dir/iso.links.expected"
	compare "xorriso -find -type l" "$dir/iso.links.expected" "$dir/iso.xorriso.links"

	# pycdlib shows every link's target and every mode as the source has
	# them (it walks a moved directory once for each link to it: the lines
	# are taken once).
	if [ -e /usr/lib/python3/dist-packages/pycdlib/__init__.py ]; then
		/usr/bin/python3 "$here/pycdlib_list.py" "$dir/iso.udf" rr --digest-limit 0 \
			--modes "$dir/iso.pycdlib.modes" --links "$dir/iso.pycdlib.links" \
			> "$dir/iso.pycdlib.out" 2>&1 || { tail "$dir/iso.pycdlib.out"; fail "pycdlib failed"; }
		# It joins a target's components with "/" after dropping what comes
		# before the root's: a target of the root alone shows empty.
		sed 's| /$| |' "$dir/iso.links.expected" > "$dir/iso.pycdlib.links.expected"
		compare "pycdlib (link targets)" "$dir/iso.pycdlib.links.expected" \
			"$dir/iso.pycdlib.links"
		sed -E 's/^([0-7]+) [0-9]+ /\1 /' "$dir/iso.pycdlib.modes" | LC_ALL=C sort \
			> "$dir/iso.pycdlib.mode"
		(cd "$tree" && find . -mindepth 1 -printf '%m %y /%P\0' | LC_ALL=C perl -0 -ne '
			chomp;
			my %type = (f => 0100000, d => 0040000, l => 0120000, p => 0010000,
				s => 0140000, c => 0020000, b => 0060000);
			my ($perm, $kind, $path) = /^(\d+) (\S) (.*)$/s;
			printf "%o %s\n", $type{$kind} | oct($perm), $path;') | LC_ALL=C sort \
			> "$dir/iso.modes.expected"
		compare "pycdlib (modes)" "$dir/iso.modes.expected" "$dir/iso.pycdlib.mode"
	fi

	# The Joliet tree keeps files and directories only.
	xorriso -read_fs norock -indev "$dir/iso.udf" -find / -exec lsdl -- 2>/dev/null |
		grep -vE "^[-d]" > "$dir/iso.joliet.others" || true
	[ ! -s "$dir/iso.joliet.others" ] ||
		{ cat "$dir/iso.joliet.others"; fail "the Joliet tree holds links or special files"; }
	rm -f "$dir/iso.udf"
}

step_cleanup() {
	local rev=$1 dir reader
	dir=$(revision_dir "$rev")
	local readers=(udfinfo udfclient udfread kernel)
	# 7-Zip reads no metadata partition.
	case $rev in
		2.50|2.60) ;;
		*) readers+=(7zip) ;;
	esac
	for reader in "${readers[@]}"; do
		[ -f "$dir/reader.$reader.ok" ] || return 0
	done
	rm -f "$dir/image.udf" "$dir/image.done"
}

check_revisions "${revisions[@]}"
run_given_steps
