# The harness of the test scripts: every one of them sources it, after the
# comment at its top (which is its usage text) and its `set' line:
#
#   here=$(cd "$(dirname "$0")" && pwd)
#   . "$here/../harness.sh"
#
# It changes no shell option and defines
#   arguments    value_option, flag_option, step_words, parse_arguments,
#                usage, make_folder
#   verdicts     fail, skip, skip_always, need, need_file, need_walker,
#                compare
#   listings     walk_listing, list_tree, contents_of
#   tree makers  content, put_bytes, sparse_file, random_file,
#                make_e2e_tree, make_joliet_tree, make_posix_tree
# Whatever a step needs and the machine lacks is a skip (status 77, with
# "SKIPPED: reason"), and a failure when CI is set in the environment: CI
# must have every reader.

harness_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# ---------------------------------------------------------------------------
# Arguments. A script declares what it takes, then hands its arguments over:
#   value_option NAME VARIABLE   NAME takes a value: VARIABLE gets it, or
#                                with VARIABLE[] every value is appended to
#                                that array
#   flag_option NAME VARIABLE    NAME takes none: VARIABLE becomes 1
#   step_words VARIABLE WORD...  an argument that is one of the WORDs (for
#                                "*" any that does not start with "-") is
#                                appended to the array VARIABLE, or with
#                                VARIABLE= kept as the last one given
#   parse_arguments "$@"         -h and --help print the usage and exit 0; an
#                                unknown argument or a missing value print
#                                the usage and exit 2
# The variables keep what the script set them to unless given.

declare -A harness_values=() harness_flags=() harness_words=()

value_option() {
	harness_values[$1]=$2
}

flag_option() {
	harness_flags[$1]=$2
}

step_words() {
	local variable=$1 word
	shift
	for word in "$@"; do
		harness_words[$word]=$variable
	done
}

# harness_assign VARIABLE VALUE: as value_option and step_words describe.
harness_assign() {
	case $1 in
		*'[]')
			local -n harness_array=${1%'[]'}
			harness_array+=("$2")
			;;
		*=) printf -v "${1%=}" '%s' "$2" ;;
		*) printf -v "$1" '%s' "$2" ;;
	esac
}

# usage [STATUS]: the comment at the top of the script, without its "#".
usage() {
	awk 'NR == 1 { next } !/^#/ { exit } { sub(/^# ?/, ""); print }' "$0"
	exit "${1:-2}"
}

parse_arguments() {
	local word
	while [ $# -gt 0 ]; do
		case $1 in
			-h|--help) usage 0 ;;
			'') echo "${0##*/}: unknown argument \`'" >&2; usage ;;
		esac
		if [ -n "${harness_values[$1]-}" ]; then
			[ $# -ge 2 ] || { echo "${0##*/}: $1 takes a value" >&2; usage; }
			harness_assign "${harness_values[$1]}" "$2"
			shift 2
			continue
		fi
		if [ -n "${harness_flags[$1]-}" ]; then
			harness_assign "${harness_flags[$1]}" 1
			shift
			continue
		fi
		word=${harness_words[$1]-}
		case $1 in
			-*) ;;
			*) [ -n "$word" ] || word=${harness_words["*"]-} ;;
		esac
		[ -n "$word" ] || { echo "${0##*/}: unknown argument \`$1'" >&2; usage; }
		harness_assign "$word" "$1"
		shift
	done
}

# make_folder VARIABLE: makes the folder VARIABLE names and sets VARIABLE to
# its absolute path.
make_folder() {
	local -n harness_folder=$1
	mkdir -p "$harness_folder" && harness_folder=$(cd "$harness_folder" && pwd) ||
		fail "cannot make the folder \`$harness_folder'"
}

# ---------------------------------------------------------------------------
# Verdicts.

fail() {
	echo "FAILED: $*"
	exit 1
}

# skip REASON: the step cannot run on this machine: status 77, or a failure
# under CI.
skip() {
	[ -z "${CI-}" ] || fail "$*"
	echo "SKIPPED: $*"
	exit 77
}

# skip_always REASON: the machine lacks what no package gives (root, a loop
# device, a file system the kernel mounts): status 77, under CI as well.
skip_always() {
	echo "SKIPPED: $*"
	exit 77
}

# need COMMAND PACKAGE, need_file FILE PACKAGE: stop the step when a program
# or a file is not installed.
need() {
	command -v "$1" >/dev/null 2>&1 || skip "$1 not installed (package $2)"
}

need_file() {
	[ -e "$1" ] || skip "$1 not installed (package $2)"
}

# need_walker: sets walker to the libudfread walker (tests/e2e/udfread_walk.c).
# The build gives the one it made with --walker, or "-" when it could not
# make one; without --walker (a run by hand) one is compiled into $work.
need_walker() {
	case ${walker-} in
		-) skip "udfread_walk not built (package libudfread-dev)" ;;
		'')
			walker=$work/udfread_walk
			local source=$harness_dir/e2e/udfread_walk.c
			if [ ! -x "$walker" ] || [ "$source" -nt "$walker" ]; then
				pkg-config --exists libudfread 2>/dev/null ||
					skip "libudfread not installed (package libudfread-dev)"
				# shellcheck disable=SC2046
				cc -std=c11 -O2 -Wall -Wextra -Werror -o "$walker" "$source" \
					$(pkg-config --cflags --libs libudfread) || fail "compiling udfread_walk.c"
			fi
			;;
	esac
	[ -x "$walker" ] || fail "the walker $walker is not an executable"
}

# compare WHAT EXPECTED ACTUAL: the diff of two listings, kept in ACTUAL.diff.
compare() {
	if ! diff -u "$2" "$3" > "$3.diff"; then
		cat "$3.diff"
		fail "$1 differs from what was expected (- expected, + image)"
	fi
}

# ---------------------------------------------------------------------------
# Listings of trees, in the form udfread_walk prints them.

# walk_listing ROOT: the lines udfread_walk prints for a faithful image of the
# tree at ROOT, unsorted: "d - - PATH" for each directory, "f SIZE CRC PATH"
# for each regular file (CRC as cksum computes it).
walk_listing() {
	(cd "$1" && find . \( -type d -o -type f \) -printf '%y%p\0' |
		while IFS= read -r -d '' entry; do
			path=${entry:2}
			[ -n "$path" ] || path=/
			if [ "${entry:0:1}" = d ]; then
				printf 'd - - %s\n' "$path"
			else
				read -r crc size < <(cksum < ".$path") || exit 1
				printf 'f %s %s %s\n' "$size" "$crc" "$path"
			fi
		done)
}

# list_tree ROOT: walk_listing, sorted.
list_tree() {
	walk_listing "$1" | LC_ALL=C sort
}

# contents_of LISTING: its entries without their paths, sorted: what a tree
# of other names (an ISO 9660 primary tree) must hold.
contents_of() {
	sed -E -e 's/^(f [0-9]+ [0-9]+) .*/\1/' -e 's/^d - - .*/d/' "$1" | LC_ALL=C sort
}

# ---------------------------------------------------------------------------
# Tree makers. Each fails (status 1) at the first step that fails.

# content SEED COUNT: COUNT pseudo-random bytes (Park-Miller generator) on
# stdout, the same for the same SEED.
content() {
	perl -e '
		my ($x, $n) = @ARGV;
		$x = $x % 2147483646 + 1;
		my $out = "";
		for (1 .. $n) {
			$x = ($x * 16807) % 2147483647;
			$out .= chr(($x >> 7) & 255);
		}
		binmode STDOUT;
		print $out;' "$1" "$2"
}

# put_bytes FILE OFFSET SEED COUNT: COUNT bytes of content SEED written into
# FILE at byte OFFSET, the rest of the file left as it is.
put_bytes() {
	perl -e '
		my ($file, $offset) = @ARGV;
		binmode STDIN;
		local $/;
		my $data = <STDIN>;
		open(my $fh, "+<", $file) or die "$file: $!";
		binmode $fh;
		seek($fh, $offset, 0) or die "seek: $!";
		print $fh $data or die "write: $!";
		close($fh) or die "close: $!";' "$1" "$2" < <(content "$3" "$4")
}

# sparse_file FILE SIZE [OFFSET:SEED:COUNT...]: a sparse file of SIZE bytes
# with the content of each SEED at its OFFSET: marks that show a reader that
# cuts a large file or reads a data extent from the wrong place.
sparse_file() {
	local file=$1 size=$2 mark offset seed
	shift 2
	rm -f "$file" && truncate -s "$size" "$file" || return 1
	for mark in "$@"; do
		offset=${mark%%:*}
		seed=${mark#*:}
		put_bytes "$file" "$offset" "${seed%%:*}" "${seed#*:}" || return 1
	done
}

# random_file FILE SIZE: SIZE bytes from /dev/urandom.
random_file() {
	head -c "$2" /dev/urandom > "$1"
}

# harness_empty_root DIR: makes DIR, which must not exist or be empty.
harness_empty_root() {
	if [ -e "$1" ] && [ -n "$(ls -A "$1")" ]; then
		echo "$1 exists and is not empty" >&2
		return 1
	fi
	mkdir -p "$1"
}

# make_e2e_tree [--iso] DIR: the source tree that the end-to-end tests turn
# into images. DIR must not exist yet or be empty. --iso adds iso/, what the
# ISO 9660 side of a bridge image must get right. Every byte of content comes
# from the seeded generator, so two runs make the same tree.
#
# What the tree holds, and why:
#   nested/...            nested directories, one of them empty, and an empty
#                         top-level directory
#   files/                an empty file, files of exactly one block (2048
#                         bytes) and of 5000 bytes (three blocks, last one
#                         partly used), and a small text file
#   many/                 50 files with 10-character names: the directory data
#                         (40 + 50 * 52 bytes) spans two blocks
#   unicode/              names with characters up to U+00FF, above U+00FF and
#                         above U+FFFF (recorded as one "_" per such character),
#                         on files and on directories
#   special/              two symbolic links and a FIFO, which the image leaves
#                         out, next to a regular file that it keeps
#   sparse/big.bin        just over 1 GiB, sparse, with real bytes at its start,
#                         middle, end and across 1 GiB - 2048 so that a data
#                         extent recorded in the wrong place shows (not with
#                         --iso: iso/huge.bin passes 1 GiB too, and every
#                         reader then has a gigabyte less to read)
#   iso/huge.bin          (--iso) 5 GiB + 3000 bytes, sparse: three ISO 9660
#                         extents, with real bytes across the end of the
#                         first one (4 GiB - 2048) and at both ends
#   iso/<200 characters>  (--iso) longer than a Joliet name may be, and a
#                         directory of such a name with a file in it
#   iso/<255 bytes>       (--iso) a name of 125 "é" and "x.txt": as long as
#                         a name can be
#   iso/mangled/          (--iso) LongFileName1.txt and longfilename1.TXT,
#                         whose level-1 names collide once mangled
#   iso/deep/d01/.../d20  (--iso) twenty levels, past ISO 9660's eight, a
#                         file in the eighth, ninth and last
#   iso/deeper/01/.../60  (--iso) sixty, a file every tenth; names of two
#                         characters keep its Joliet paths within 240
make_e2e_tree() (
	export LC_ALL=C
	iso=0
	if [ "$1" = --iso ]; then
		iso=1
		shift
	fi
	root=$1
	harness_empty_root "$root" || exit 1

	mkdir -p "$root/nested/level1/level2/level3" "$root/nested/level1/empty_dir" \
		"$root/empty" "$root/files" "$root/many" "$root/special" "$root/sparse" &&
		content 11 300 > "$root/nested/level1/level2/level3/deep.bin" &&
		content 12 17 > "$root/nested/level1/shallow.bin" &&
		: > "$root/files/empty.dat" &&
		content 21 2048 > "$root/files/block_2048.bin" &&
		content 22 5000 > "$root/files/size_5000.bin" &&
		printf 'This file is part of the end-to-end test tree.\n' > "$root/files/readme.txt" ||
		exit 1
	for i in $(seq 1 50); do
		content $((100 + i)) $(((i * 37) % 301)) > "$root/many/$(printf 'name_%05d' "$i")" ||
			exit 1
	done

	# Names, spelled as UTF-8 bytes so that nothing depends on a locale.
	latin1=$'caf\xc3\xa9_na\xc3\xafve.txt'               # U+00E9, U+00EF
	bmp=$'\xce\xa9mega_\xd0\x96.txt'                     # U+03A9, U+0416
	bmp_dir=$'\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e'      # U+65E5 U+672C U+8A9E
	bmp_inner=$'\xe4\xb8\xad\xe8\xba\xab.txt'            # U+4E2D U+8EAB
	astral=$'clef_\xf0\x9d\x84\x9e.txt'                  # U+1D11E
	astral_dir=$'emoji_\xf0\x9f\x98\x80\xf0\x9f\x8e\x89' # U+1F600 U+1F389
	mkdir -p "$root/unicode/$bmp_dir" "$root/unicode/$astral_dir" &&
		content 31 100 > "$root/unicode/$latin1" &&
		content 32 200 > "$root/unicode/$bmp" &&
		content 33 300 > "$root/unicode/$bmp_dir/$bmp_inner" &&
		content 34 400 > "$root/unicode/$astral" &&
		content 35 500 > "$root/unicode/$astral_dir/inner.bin" ||
		exit 1

	content 41 64 > "$root/special/kept.bin" &&
		ln -s ../files/readme.txt "$root/special/link_to_file" &&
		ln -s ../nested "$root/special/link_to_dir" &&
		mkfifo "$root/special/fifo" ||
		exit 1

	# 1 GiB + 5000 bytes: more than one extent can describe (less than 2^30
	# bytes).
	if [ $iso -eq 0 ]; then
		big_size=$((1073741824 + 5000))
		sparse_file "$root/sparse/big.bin" $big_size 0:51:4096 536870912:52:4096 \
			$((1073741824 - 2048 - 1000)):53:3000 $((big_size - 1500)):54:1500 || exit 1
		exit 0
	fi

	huge_size=$((5 * 1073741824 + 3000))
	deep=$root/iso/deep
	for i in $(seq -w 1 20); do
		deep=$deep/d$i
		mkdir -p "$deep" || exit 1
		case $i in
			06|07) content $((80 + 10#$i)) $((10#$i)) > "$deep/level.txt" || exit 1 ;;
		esac
	done
	deeper=$root/iso/deeper
	for i in $(seq -w 1 60); do
		deeper=$deeper/$i
		mkdir -p "$deeper" || exit 1
		[ $((10#$i % 10)) -ne 0 ] || content $((100 + 10#$i)) $((10#$i)) > "$deeper/at_$i.txt" ||
			exit 1
	done
	long200=$(printf '%s' $(seq 100 199) | cut -c 1-200)
	name255=$(printf '\xc3\xa9%.0s' $(seq 1 125))x.txt
	mkdir -p "$root/iso/mangled" "$root/iso/$long200" &&
		content 69 40 > "$root/iso/$long200/inner.txt" &&
		content 70 255 > "$root/iso/$name255" &&
		sparse_file "$root/iso/huge.bin" $huge_size 0:61:4096 $((4294965248 - 1000)):62:3000 \
			$((4294967296 - 500)):63:1000 $((huge_size - 1500)):64:1500 &&
		# 200 characters: "long_", 191 digits, ".txt".
		content 65 200 > "$root/iso/long_$(printf '%s' $(seq 100 199) | cut -c 1-191).txt" &&
		content 66 10 > "$root/iso/mangled/LongFileName1.txt" &&
		content 67 20 > "$root/iso/mangled/longfilename1.TXT" &&
		content 68 30 > "$deep/bottom.txt"
)

# make_joliet_tree DIR: names and paths that Joliet readers stumble on, for
# tests/e2e/joliet_test.sh. DIR must not exist yet or be empty.
#   long/      a file and a directory of 103 characters (what --joliet-long
#              keeps), a file of 110 (cut with it too)
#   deep/      seven directories of 64-character names and a file at the
#              bottom: a path of 471 characters, past 240
#   deeper/    eight such directories: 536 characters, past the 512 at
#              which libarchive gave up a whole listing
#   dots/      names that end in a dot: "dot.", "...", a directory "dir."
make_joliet_tree() (
	export LC_ALL=C
	root=$1
	harness_empty_root "$root" || exit 1
	x103=$(printf 'x%.0s' $(seq 1 99)).txt
	y103=$(printf 'y%.0s' $(seq 1 103))
	n110=$(printf 'n%.0s' $(seq 1 105)).data
	mkdir -p "$root/long/$y103" "$root/dots/dir." &&
		content 71 103 > "$root/long/$x103" &&
		content 72 110 > "$root/long/$n110" &&
		content 73 10 > "$root/long/$y103/inner.bin" &&
		content 74 4 > "$root/dots/dot." &&
		content 75 3 > "$root/dots/..." &&
		content 76 5 > "$root/dots/dir./in.txt" || exit 1
	make_deep() {
		local deep=$root/$1 i
		for i in $(seq 1 "$2"); do
			deep=$deep/L${i}_$(printf 'd%.0s' $(seq 1 61))
		done
		mkdir -p "$deep" && content "$3" 30 > "$deep/bottom.txt"
	}
	make_deep deep 7 77 && make_deep deeper 8 78
)

# make_posix_tree DIR: the source tree whose -p images the end-to-end tests
# check. DIR must not exist yet or be empty. Owners other than the caller's
# and devices need root: without it they are left out, and the tree says so
# in DIR.notes (one line each).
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
make_posix_tree() (
	export LC_ALL=C
	root=$1
	harness_empty_root "$root" || exit 1
	notes=$root.notes
	: > "$notes" || exit 1
	# The same modes whatever the caller's umask; the modes/ entries set theirs.
	umask 022

	unicode=d$'\303\251'j$'\303\240'.txt
	mkdir -p "$root/plain" "$root/links/sub" "$root/hard/a" "$root/hard/b" "$root/modes" \
		"$root/special" &&
		printf 'hello\n' > "$root/plain/hello.txt" &&
		random_file "$root/plain/random.bin" 5000 &&
		: > "$root/plain/empty" &&
		truncate -s 8M "$root/plain/sparse.bin" &&
		printf 'start' | dd of="$root/plain/sparse.bin" conv=notrunc status=none &&
		printf 'd\303\251j\303\240 vu\n' > "$root/plain/$unicode" ||
		exit 1

	ln -s ../plain/hello.txt "$root/links/relative" &&
		ln -s /etc/hostname "$root/links/absolute" &&
		ln -s does/not/exist "$root/links/dangling" &&
		ln -s ../plain "$root/links/to_dir" &&
		ln -s relative "$root/links/to_link" &&
		ln -s . "$root/links/dot" &&
		ln -s .. "$root/links/sub/up" &&
		ln -s / "$root/links/root" &&
		ln -s "../plain/$unicode" "$root/links/unicode" ||
		exit 1

	printf 'one file, three names\n' > "$root/hard/a/one" &&
		ln "$root/hard/a/one" "$root/hard/b/two" &&
		ln "$root/hard/a/one" "$root/hard/b/three" ||
		exit 1

	for mode in 0755 0700 0644 0600 4755 2755 1777; do
		printf 'mode %s\n' "$mode" > "$root/modes/file_$mode" &&
			chmod "$mode" "$root/modes/file_$mode" &&
			mkdir "$root/modes/dir_$mode" &&
			chmod "$mode" "$root/modes/dir_$mode" ||
			exit 1
	done

	mkfifo -m 0640 "$root/special/fifo" &&
		perl -MIO::Socket::UNIX -e 'IO::Socket::UNIX->new(Type => SOCK_STREAM(),
			Local => $ARGV[0], Listen => 1) or die "socket: $!"' "$root/special/socket" ||
		exit 1

	if [ "$(id -u)" = 0 ]; then
		mkdir -p "$root/owners/by_1000" &&
			printf 'owned\n' > "$root/owners/by_1000/file" &&
			chown -R 1000:1000 "$root/owners/by_1000" &&
			printf 'owned\n' > "$root/owners/by_4242" &&
			chown 4242:99 "$root/owners/by_4242" &&
			printf 'owned\n' > "$root/owners/group_only" &&
			chgrp 65534 "$root/owners/group_only" &&
			ln -s by_4242 "$root/owners/link_by_31337" &&
			chown -h 31337:31337 "$root/owners/link_by_31337" ||
			exit 1
		if ! mknod -m 0620 "$root/special/char" c 1 3 2>/dev/null ||
			! mknod -m 0660 "$root/special/block" b 7 1234 2>/dev/null; then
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
		touch -h -m -d "2021-05-06 07:08:09.$(printf '%06d' $((count * 7919 % 1000000)))123" \
			"$path" || exit 1
	done || exit 1
	find "$root" -depth -type d -print0 | while IFS= read -r -d '' path; do
		count=$((count + 1))
		touch -m -d "2022-11-12 13:14:15.$(printf '%06d' $((count * 104729 % 1000000)))987" \
			"$path" || exit 1
	done
)
