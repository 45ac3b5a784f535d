#!/usr/bin/env bash
# End-to-end check: builds images of a generated tree with platterpress and
# has real UDF readers read them back.
#
#   readers_test.sh --binary PATH --work DIR [--walker PATH] [--vm-cache DIR]
#                   [--finder PATH] [--revision REV] [--iso]
#                   [--reader NAME]... [STEP...]
#
# STEP is one of
#   tree       make the source tree, its expected listing and a copy of it
#              under the names the image records
#   image      build the image of revision REV and check the exit status and
#              the warnings for the left-out entries
#   7zip udfinfo udfclient udfread
#              read the image of revision REV back with that reader (7-Zip
#              reads no metadata partition: not the images of 2.50 and 2.60)
#   bdmv       a small Blu-ray tree (BDMV/, CERTIFICATE/) built as 2.50 reads
#              back through libudfread exactly
#   dvdread    (1.02 and 1.50) libdvdread, which reads plain file entries
#              only, finds every file at its place and size (dvdread_find.c)
#   kernel     have the Linux kernel mount the images of every revision
#              given (2.01 and 1.50 without --revision) in one VM boot and compare
#              every entry's type, and every file's size, bytes and
#              modification time to the second (tests/vm/vm_check.sh); in
#              the same boot, a reproducible image with exclusions made for
#              the purpose, and the Blu-ray tree as 2.60 and as 2.50 with
#              the main metadata file's entry overwritten, which the kernel
#              reads through the mirror; with --iso instead, the ISO 9660
#              side of the image of 2.01 by its Rock Ridge, Joliet and
#              level-1 names, and an install image of the tree (--hybrid-mbr,
#              --gpt) as a partitioned disk, whole, as udf and as iso9660
#   xorriso isoinfo libcdio 7zip-iso bsdtar-iso pycdlib
#              (--iso) read its ISO 9660 side back with that reader
#   cleanup    remove what the readers extracted, and the image once every
#              reader passed on it
# Without a STEP every step runs, for every revision unless --revision is
# given. --iso adds the ISO 9660 extras to the tree (make_e2e_tree --iso,
# tests/harness.sh) and builds the images with --iso; the UDF readers then
# read the UDF side of those bridge images, and the kernel reads the image of
# 2.01 alone. --walker is the libudfread walker (udfread_walk.c); without it
# the script compiles one into DIR, and with "-" the walker counts as not
# installed. --vm-cache is where the kernel step keeps the kernel and busybox
# it downloads (DIR/vm-cache by default). --finder is the libdvdread finder
# (dvdread_find.c); without it the script compiles one into DIR, and with
# "-" it counts as not installed. --reader names the readers that the
# cleanup waits for, when fewer than all read the images.
#
# A reader that is not installed makes its step print "SKIPPED: ..." and
# exit 77, or fail when CI is set in the environment.
set -u -o pipefail
# The images are the default kind: not reproducible ones.
unset SOURCE_DATE_EPOCH

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
# shellcheck source=common.sh
. "$here/common.sh"
iso=0
finder=
only_readers=()
e2e_arguments tree image 7zip udfinfo udfclient udfread dvdread bdmv kernel cleanup \
	xorriso isoinfo libcdio 7zip-iso bsdtar-iso pycdlib
flag_option --iso iso
value_option --finder finder
value_option --reader 'only_readers[]'
parse_arguments "$@"
e2e_work
# shellcheck source=iso_steps.sh
. "$here/iso_steps.sh"

# The options the images are built with, and the revisions the kernel reads:
# the ISO 9660 side is the same for every revision, and each bridge image holds 5 GiB.
iso_options=()
kernel_revisions=(2.01 1.50 1.02 2.50)
if [ $iso -eq 1 ]; then
	iso_options=(--iso)
	kernel_revisions=(2.01)
fi

# readers REV: the readers of the image of REV; with --reader given, those
# alone (the cleanup then waits for them only).
readers() {
	if [ ${#only_readers[@]} -gt 0 ]; then
		echo "${only_readers[@]}"
		return
	fi
	local list=(udfinfo udfclient udfread)
	case $1 in
		1.02|1.50) list+=(7zip dvdread) ;;
		2.01) list+=(7zip) ;;
	esac
	# Bridge images: bsdtar-iso reads the ISO 9660 side of each, and every
	# ISO 9660 reader those of 2.01 and 2.50 (e2e.cmake knows the same).
	if [ $iso -eq 1 ]; then
		case $1 in
			1.02|1.50) list+=(bsdtar-iso) ;;
			*) list+=(xorriso isoinfo libcdio 7zip-iso bsdtar-iso pycdlib) ;;
		esac
	fi
	case " ${kernel_revisions[*]} " in
		*" $1 "*) list+=(kernel) ;;
	esac
	echo "${list[@]}"
}

tree=$work/tree
expected=$work/expected
expected_list=$work/expected.list

# Everything a reader prints with non-ASCII names is UTF-8.
export LC_ALL=C.UTF-8

volume_name() {
	echo "E2E Vol $1"
}

# Names as the image records them: every character above U+FFFF becomes "_".
map_names() {
	perl -CSD -pe 's/[^\x{0}-\x{FFFF}]/_/g'
}

need_tree() {
	if [ ! -f "$expected_list" ] || [ ! -f "$work/tree.done" ]; then
		fail "no source tree in $work: run the tree step first"
	fi
}

step_tree() {
	rm -rf "$tree" "$expected" "$expected_list" "$work/tree.done"
	make_e2e_tree "${iso_options[@]}" "$tree" || fail "making the source tree"

	# The expected image contents: directories and regular files only (no
	# links, no FIFOs), under their recorded names; files are hard links,
	# so that the copy costs nothing.
	mkdir -p "$expected" || fail "mkdir $expected"
	(cd "$tree" && find . -mindepth 1 \( -type d -o -type f \) -printf '%y%p\0') |
		perl -0 -CSD -ne 'chomp; my $m = $_; $m =~ s/[^\x{0}-\x{FFFF}]/_/g;
			print "$_\0$m\0"' |
		while IFS= read -r -d '' src && IFS= read -r -d '' dst; do
			if [ "${src:0:1}" = d ]; then
				mkdir -p "$expected/${dst:1}" || exit 1
			else
				ln "$tree/${src:1}" "$expected/${dst:1}" 2>/dev/null ||
					cp --sparse=always --preserve=timestamps "$tree/${src:1}" "$expected/${dst:1}" || exit 1
			fi
		done || fail "making $expected"
	# The directories with the times of the source tree, deepest first, as
	# the files have them through their links: the kernel check compares them.
	(cd "$tree" && find . -depth -type d -print0 |
		perl -0 -CSD -ne 'chomp; my $m = $_; $m =~ s/[^\x{0}-\x{FFFF}]/_/g; print "$_\0$m\0"' |
		while IFS= read -r -d '' src && IFS= read -r -d '' dst; do
			touch -r "$src" "$expected/$dst" || exit 1
		done) || fail "setting the times of $expected"

	# The listing that udfread_walk prints for a faithful image.
	walk_listing "$tree" | map_names | LC_ALL=C sort > "$expected_list" ||
		fail "listing the source tree"
	if [ $iso -eq 1 ]; then
		make_iso_expectations || fail "making the ISO 9660 listings"
	fi
	touch "$work/tree.done"
}

step_image() {
	local rev=$1 dir options=()
	dir=$(revision_dir "$rev")
	need_tree
	[ -n "$binary" ] || fail "no --binary given"
	[ -x "$binary" ] || fail "$binary is not an executable"
	[ "$rev" = 2.01 ] || options=(-r "$rev")
	rm -rf "$dir"
	mkdir -p "$dir" || fail "mkdir $dir"

	# The size told first is the size built, and telling it writes nothing.
	local printed status=0
	printed=$("$binary" --print-size "${options[@]}" "${iso_options[@]}" "$tree" "$dir/image.udf" \
		"$(volume_name "$rev")" 2>&1) || fail "--print-size failed: $printed"
	[ ! -e "$dir/image.udf" ] || fail "--print-size created the output"
	"$binary" "${options[@]}" "${iso_options[@]}" "$tree" "$dir/image.udf" "$(volume_name "$rev")" \
		> "$dir/build.log" 2>&1 || status=$?
	if [ $status -ne 0 ]; then
		cat "$dir/build.log"
		fail "platterpress exited with status $status"
	fi
	[ -f "$dir/image.udf" ] || fail "no image written"
	local size
	size=$(stat -c %s "$dir/image.udf")
	[ $((size % 2048)) -eq 0 ] || fail "image length $size is no whole number of blocks"
	grep -qxF "Image size: $((size / 2048)) blocks of 2048 bytes ($size bytes)" <<<"$printed" ||
		fail "--print-size said \`$(tail -n 1 <<<"$printed")' of an image of $size bytes"

	local link problems=0
	for link in /special/link_to_file /special/link_to_dir; do
		grep -qF "WARNING: No symlink support yet; skipping symlink: \`$link'" "$dir/build.log" ||
			{ echo "no warning for the symbolic link $link"; problems=1; }
	done
	grep 'WARNING: ' "$dir/build.log" | grep -qF special/fifo ||
		{ echo "no warning for the FIFO /special/fifo"; problems=1; }
	if grep -q 'ERROR' "$dir/build.log"; then
		echo "errors reported by the build"
		problems=1
	fi
	if [ $problems -ne 0 ]; then
		cat "$dir/build.log"
		fail "platterpress output"
	fi
	touch "$dir/image.done"
}

# 7-Zip's output has its own lines for anything it found wrong.
check_7zip_output() {
	if grep -E '^(ERROR|WARNING|ERRORS|WARNINGS|Open ERROR|Open WARNING)|^(Errors|Warnings|Sub items Errors): ' "$1"; then
		fail "7zz reported problems ($2)"
	fi
}

step_7zip() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need 7zz 7zip
	need_image "$rev"
	rm -f "$dir/reader.7zip.ok"

	7zz l -ba -slt "$dir/image.udf" > "$dir/7zip.list.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/7zip.list.out"; fail "7zz l exited with status $status"; }
	check_7zip_output "$dir/7zip.list.out" "7zz l"
	awk '
		function emit() {
			if (path != "")
				print (folder == "+" ? "d - /" path : "f " size " /" path)
			path = ""
		}
		/^Path = / { emit(); path = substr($0, 8) }
		/^Folder = / { folder = substr($0, 10) }
		/^Size = / { size = substr($0, 8) }
		END { emit() }' "$dir/7zip.list.out" | LC_ALL=C sort > "$dir/7zip.list"
	sed -E -e '/^d - - \/$/d' -e 's/^(. [^ ]+) [^ ]+ /\1 /' "$expected_list" |
		LC_ALL=C sort > "$dir/7zip.expected"
	compare "7zz l" "$dir/7zip.expected" "$dir/7zip.list"

	# Everything but the large file into a folder, for diff -r to compare
	# names, empty directories and contents; the large file straight into
	# cmp, which spares gigabytes of disk.
	local large=sparse/big.bin
	[ $iso -eq 0 ] || large=iso/huge.bin
	local out=$dir/7zip.extracted
	rm -rf "$out"
	7zz x -y -o"$out" "-x!$large" "$dir/image.udf" > "$dir/7zip.extract.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { tail -n 30 "$dir/7zip.extract.out"; fail "7zz x exited with status $status"; }
	check_7zip_output "$dir/7zip.extract.out" "7zz x"
	diff -r -x "${large##*/}" "$expected" "$out" || fail "extracted tree differs from the source tree"

	local statuses
	7zz x -so "$dir/image.udf" "$large" 2> "$dir/7zip.big.err" |
		cmp - "$expected/$large"
	statuses=("${PIPESTATUS[@]}")
	[ "${statuses[0]}" -eq 0 ] ||
		{ cat "$dir/7zip.big.err"; fail "7zz x -so exited with status ${statuses[0]}"; }
	[ "${statuses[1]}" -eq 0 ] || fail "$large extracted wrongly"
	rm -rf "$out"
	touch "$dir/reader.7zip.ok"
}

step_udfinfo() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need udfinfo udftools
	need_image "$rev"
	rm -f "$dir/reader.udfinfo.ok"

	udfinfo "$dir/image.udf" > "$dir/udfinfo.out" 2>&1 || status=$?
	[ $status -eq 0 ] || { cat "$dir/udfinfo.out"; fail "udfinfo exited with status $status"; }

	local files dirs volume readrev=$rev problems=0
	files=$(grep -c '^f ' "$expected_list")
	dirs=$(grep -c '^d ' "$expected_list")
	volume=$(volume_name "$rev")
	# A reader of 2.50 reads 2.60's read-only images: the revision a reader
	# needs is 2.50.
	[ "$rev" != 2.60 ] || readrev=2.50
	local key want got
	while IFS='|' read -r key want; do
		got=$(sed -n "s/^$key=//p" "$dir/udfinfo.out" | head -n 1)
		if [ "$got" != "$want" ]; then
			echo "udfinfo: $key is \`$got', expected \`$want'"
			problems=1
		fi
	done <<-EOF
		lvid|$volume
		vid|$volume
		udfrev|$readrev
		udfwriterev|$rev
		integrity|closed
		numfiles|$files
		numdirs|$dirs
		blocksize|2048
	EOF
	if [ $problems -ne 0 ]; then
		cat "$dir/udfinfo.out"
		fail "udfinfo"
	fi
	touch "$dir/reader.udfinfo.ok"
}

step_udfclient() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need udfclient udfclient
	need_image "$rev"
	rm -f "$dir/reader.udfclient.ok"

	# The root lists one entry per logical volume, named after the volume
	# set, the primary volume, the logical volume and the file set.
	printf 'ls\nquit\n' | run_udfclient "$dir/image.udf" > "$dir/udfclient.root.out" || status=$?
	[ $status -eq 0 ] || { cat "$dir/udfclient.root.out"; fail "udfclient exited with status $status"; }
	local volroot
	volroot=$(sed -n '/^Directory listing of \/$/{n;p;q}' "$dir/udfclient.root.out" |
		sed -E -n 's/^d[rwx-]{9} +-?[0-9]+ +-?[0-9]+ +[0-9]+  //p')
	case $volroot in
		*":$(volume_name "$rev"):"*) ;;
		*) cat "$dir/udfclient.root.out"; fail "udfclient shows no volume named $(volume_name "$rev")" ;;
	esac

	# udfclient shows names with characters outside ASCII in a mangled form
	# (with "#" and a checksum), so the walk lists the directories whose
	# paths are ASCII and compares the other names as "?".
	local fetched=$dir/udfclient.fetched
	rm -rf "$fetched"
	mkdir -p "$fetched" || fail "mkdir $fetched"
	{
		sed -n 's/^d - - //p' "$expected_list" | LC_ALL=C grep -v '[^ -~]' |
			while IFS= read -r path; do
				printf 'cd "/%s%s"\nls\n' "$volroot" "${path%/}"
			done
		printf 'lcd "%s"\n' "$fetched"
		printf 'cd "/%s/files"\nget size_5000.bin\n' "$volroot"
		printf 'cd "/%s/many"\nget name_00050\n' "$volroot"
		printf 'quit\n'
	} > "$dir/udfclient.commands"
	run_udfclient "$dir/image.udf" < "$dir/udfclient.commands" > "$dir/udfclient.out" || status=$?
	[ $status -eq 0 ] || { cat "$dir/udfclient.out"; fail "udfclient exited with status $status"; }

	LC_ALL=C awk -v root="/$volroot" '
		index($0, "UDF working directory is") == 1 {
			cwd = $0
			sub(/^UDF working directory is +/, "", cwd)
			# outside the volume: the listing udfclient starts with
			inside = substr(cwd, 1, length(root)) == root
			cwd = substr(cwd, length(root) + 1)
			next
		}
		inside && /^[d-][rwx-]+ +-?[0-9]+ +-?[0-9]+ +[0-9]+  / {
			name = $0
			sub(/^[^ ]+ +[^ ]+ +[^ ]+ +[^ ]+  /, "", name)
			if (name == "." || name == "..")
				next
			if (name ~ /#[0-9A-F][0-9A-F][0-9A-F][0-9A-F]/)
				name = "?"
			if (substr($0, 1, 1) == "d")
				print "d - " cwd "/" name
			else
				print "f " $4 " " cwd "/" name
		}' "$dir/udfclient.out" | LC_ALL=C sort > "$dir/udfclient.list"
	LC_ALL=C awk '
		{
			path = $0
			sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", path)
			if (path == "/")
				next
			parent = path
			sub(/\/[^\/]*$/, "", parent)
			name = substr(path, length(parent) + 2)
			if (parent ~ /[^ -~]/)
				next
			if (name ~ /[^ -~]/)
				name = "?"
			print $1 " " $2 " " parent "/" name
		}' "$expected_list" | LC_ALL=C sort > "$dir/udfclient.expected"
	compare "udfclient ls" "$dir/udfclient.expected" "$dir/udfclient.list"

	cmp "$expected/files/size_5000.bin" "$fetched/size_5000.bin" ||
		{ cat "$dir/udfclient.out"; fail "udfclient get files/size_5000.bin"; }
	cmp "$expected/many/name_00050" "$fetched/name_00050" ||
		{ cat "$dir/udfclient.out"; fail "udfclient get many/name_00050"; }
	rm -rf "$fetched"
	touch "$dir/reader.udfclient.ok"
}

step_udfread() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	need_walker
	need_image "$rev"
	rm -f "$dir/reader.udfread.ok"

	local volume
	volume=$("$walker" --volume-id "$dir/image.udf") || fail "udfread_walk --volume-id exited with status $?"
	[ "$volume" = "$(volume_name "$rev")" ] ||
		fail "libudfread reads the volume name \`$volume', expected \`$(volume_name "$rev")'"

	"$walker" "$dir/image.udf" > "$dir/udfread.out" || status=$?
	LC_ALL=C sort "$dir/udfread.out" > "$dir/udfread.list"
	compare "udfread_walk" "$expected_list" "$dir/udfread.list"
	[ $status -eq 0 ] || fail "udfread_walk exited with status $status"
	touch "$dir/reader.udfread.ok"
}

# make_bdmv_tree DIR: what a Blu-ray disc's file system holds, small.
make_bdmv_tree() {
	local root=$1
	mkdir -p "$root/BDMV/STREAM" "$root/BDMV/PLAYLIST" "$root/BDMV/CLIPINF" \
		"$root/BDMV/BACKUP" "$root/CERTIFICATE" || return 1
	printf 'INDX0200' > "$root/BDMV/index.bdmv" &&
		printf 'MOBJ0200' > "$root/BDMV/MovieObject.bdmv" &&
		random_file "$root/BDMV/STREAM/00000.m2ts" 393216 &&
		random_file "$root/BDMV/PLAYLIST/00000.mpls" 1000 &&
		random_file "$root/BDMV/CLIPINF/00000.clpi" 700 &&
		cp "$root/BDMV/index.bdmv" "$root/BDMV/MovieObject.bdmv" "$root/BDMV/BACKUP/"
}

step_bdmv() {
	local rev=2.50 dir=$work/bdmv status=0
	need_walker
	[ -n "$binary" ] || fail "no --binary given"
	rm -rf "$dir"
	mkdir -p "$dir" || fail "mkdir $dir"
	make_bdmv_tree "$dir/tree" || fail "making the Blu-ray tree"
	"$binary" -r "$rev" "$dir/tree" "$dir/image.udf" "BLURAY" > "$dir/build.log" 2>&1 ||
		{ cat "$dir/build.log"; fail "platterpress exited with status $?"; }
	walk_listing "$dir/tree" | LC_ALL=C sort > "$dir/expected.list"
	"$walker" "$dir/image.udf" > "$dir/udfread.out" || status=$?
	LC_ALL=C sort "$dir/udfread.out" > "$dir/udfread.list"
	compare "udfread_walk (Blu-ray tree)" "$dir/expected.list" "$dir/udfread.list"
	[ $status -eq 0 ] || fail "udfread_walk exited with status $status"
	rm -rf "$dir"
}

# metadata_file_block IMAGE: the image block of the main metadata file's
# entry: the logical volume descriptor (fourth in the main sequence the
# anchor names) has it in its second map.
metadata_file_block() {
	local sequence lvd location
	sequence=$(od -An -tu4 -j $((256 * 2048 + 20)) -N4 "$1") || return 1
	lvd=$(((sequence + 3) * 2048))
	location=$(od -An -tu4 -j $((lvd + 440 + 6 + 40)) -N4 "$1") || return 1
	echo $((257 + location))
}

need_finder() {
	case $finder in
		-) skip "dvdread_find not built (package libdvdread-dev)" ;;
		'')
			finder=$work/dvdread_find
			local source=$here/dvdread_find.c
			if [ ! -x "$finder" ] || [ "$source" -nt "$finder" ]; then
				pkg-config --exists dvdread 2>/dev/null ||
					skip "libdvdread not installed (package libdvdread-dev)"
				# shellcheck disable=SC2046
				cc -std=c11 -O2 -Wall -Wextra -Werror -o "$finder" "$source" \
					$(pkg-config --cflags --libs dvdread) || fail "compiling dvdread_find.c"
			fi
			;;
	esac
	[ -x "$finder" ] || fail "the finder $finder is not an executable"
}

# libdvdread reads plain file entries only: the images of 2.01 are beyond it.
step_dvdread() {
	local rev=$1 dir status=0
	dir=$(revision_dir "$rev")
	case $rev in
		1.02|1.50) ;;
		*) fail "libdvdread cannot read images of $rev" ;;
	esac
	need_finder
	need_image "$rev"
	rm -f "$dir/reader.dvdread.ok"
	"$finder" "$dir/image.udf" "$expected" < "$expected_list" > "$dir/dvdread.out" \
		2>"$dir/dvdread.err" || status=$?
	cat "$dir/dvdread.out"
	[ $status -eq 0 ] || fail "dvdread_find exited with status $status"
	touch "$dir/reader.dvdread.ok"
}

# step_kernel REV...: the kernel's udf driver reads the images of the given
# revisions, all in one boot. Plain images record no owners, modes or
# sub-second times.
step_kernel() {
	need_tree
	if [ $iso -eq 1 ]; then
		# The bridge images as udf, and the ISO 9660 side of the first,
		# with and without Joliet, in the same boot; an install image of
		# the tree as a partitioned disk too.
		kernel_checks=()
		iso_kernel_checks "$1"
		local media=$(($# + ${#kernel_checks[@]} / 2))
		make_udf_kernel_tree "$work/kernel.udf" || fail "making the tree the kernel must show"
		media_kernel_checks "$work/kernel.udf" "$(revision_dir "$1")/kernel.rock"
		kernel_check "$work/kernel.udf" plain "the bridge images" "$@" -- "${kernel_checks[@]}"
		check_media_partitions "$work/kernel/report.txt" "$media"
		rm -rf "$work/media" "$work/kernel.udf"
		return
	fi
	# In the same boot, a reproducible image with exclusions, built in a zone
	# east of UTC: the kernel must find the times the tree has (they lie
	# before the build time, so none is clamped) and nothing excluded.
	local controls=$work/controls
	rm -rf "$controls"
	mkdir -p "$controls" || fail "mkdir $controls"
	cp -al "$expected" "$controls/expected" || fail "copying $expected"
	rm -rf "$controls/expected/sparse" "$controls/expected/many"/name_0001? ||
		fail "leaving out of $controls/expected"
	touch -r "$expected" "$controls/expected" &&
		touch -r "$expected/many" "$controls/expected/many" ||
		fail "setting the times of $controls/expected"
	SOURCE_DATE_EPOCH=$(date +%s) TZ=Asia/Kolkata "$binary" -x /sparse -x 'name_0001?' \
		"$tree" "$controls/image.udf" "Controls" > "$controls/build.log" 2>&1 ||
		{ cat "$controls/build.log"; fail "the reproducible build failed"; }
	# The Blu-ray tree as 2.60, and as 2.50 with the main metadata file's
	# entry overwritten with zeros: the kernel finds the mirror.
	make_bdmv_tree "$controls/bdmv" || fail "making the Blu-ray tree"
	"$binary" -r 2.60 "$controls/bdmv" "$controls/bdmv260.udf" "BD 260" \
		> "$controls/build.log" 2>&1 &&
		"$binary" -r 2.50 "$controls/bdmv" "$controls/mirror.udf" "Mirror" \
		>> "$controls/build.log" 2>&1 ||
		{ cat "$controls/build.log"; fail "building the Blu-ray images failed"; }
	local block
	block=$(metadata_file_block "$controls/mirror.udf") || fail "reading the metadata map"
	dd if=/dev/zero of="$controls/mirror.udf" bs=2048 seek="$block" count=1 conv=notrunc \
		status=none || fail "overwriting the metadata file's entry"
	kernel_check "$expected" plain "the images" "$@" \
		-- --image "$controls/image.udf:udf:ro:$controls/expected:plain" \
		--image "$controls/bdmv260.udf:udf:ro:$controls/bdmv:plain" \
		--image "$controls/mirror.udf:udf:ro:$controls/bdmv:plain:metadata-mirror"
	rm -rf "$controls"
}

step_cleanup() {
	local rev=$1 dir reader
	dir=$(revision_dir "$rev")
	rm -rf "$dir/7zip.extracted" "$dir/udfclient.fetched" "$dir/7zip-iso.extracted" \
		"$dir/bsdtar-iso.extracted" "$dir/xorriso.any" "$dir/xorriso.norock" \
		"$dir/xorriso.ecma119" "$dir/kernel.rock" "$dir/kernel.joliet" "$dir/kernel.primary"
	for reader in $(readers "$rev"); do
		[ -f "$dir/reader.$reader.ok" ] || return 0
	done
	rm -f "$dir/image.udf" "$dir/image.done"
}

check_revisions "${revisions[@]}"

if [ ${#steps[@]} -eq 0 ]; then
	[ ${#revisions[@]} -gt 0 ] || revisions=(2.01 1.50 1.02 2.50 2.60)
	failed=0
	(run_step tree) || exit 1
	for rev in "${revisions[@]}"; do
		if ! (run_step image "$rev"); then
			failed=1
			continue
		fi
		for step in $(readers "$rev"); do
			echo "== $step $rev"
			status=0
			(run_step "$step" "$rev") || status=$?
			case $status in
				0) echo "passed" ;;
				77) ;;
				*) failed=1 ;;
			esac
		done
		(run_step cleanup "$rev")
	done
	if [ $iso -eq 0 ]; then
		echo "== bdmv"
		status=0
		(run_step bdmv) || status=$?
		[ $status -eq 0 ] || [ $status -eq 77 ] || failed=1
	fi
	exit $failed
fi

run_given_steps
