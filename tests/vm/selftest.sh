#!/usr/bin/env bash
# Shows that vm_check.sh fails what it must fail: in one boot it checks a
# good image, a copy with one byte of file data changed (and one of a
# sparse file's zeros), the good image against a tree that differs from it
# (a file's time, a file more), and an image of zeros, and expects exactly
# the first to pass, each of the others for its own reason.
#
# The same boot checks a bridge image (--iso) as udf and as iso9660: mounts
# of one disk file, whose shared data the VM hashes once. Both mounts must
# pass; with one byte of that data changed, both must fail; and where the
# ISO 9660 record of the marked file points at the data of its twin (a file
# of the same size), the iso9660 mount alone must fail.
#
#   selftest.sh --binary PLATTERPRESS --cache DIR --work DIR
#
# Exit status: 0 when vm_check.sh judged every image as expected, 1 when
# not, 77 when vm_check.sh skipped (no qemu, no Debian archive).
set -u -o pipefail
export TZ=UTC LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary= cache= work=
value_option --binary binary
value_option --cache cache
value_option --work work
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$cache" ] && [ -n "$work" ] || usage

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
tree=$work/tree
other=$work/other
mkdir -p "$tree/sub/deeper" "$tree/empty" || fail "mkdir"
marker=vm-check-selftest-marker
printf '%s and the rest of the file\n' "$marker" > "$tree/sub/marked.txt"
printf '%s and the rest of the file\n' "${marker//marker/twin!!}" > "$tree/sub/twin.txt"
random_file "$tree/sub/deeper/random.bin" 10000
# 3 MiB of zeros but for a mark at 2.5 MiB: the digest reads its zero
# pieces without hashing them, and must still see one byte changed there.
sparse_mark=vm-check-selftest-sparse
truncate -s 3M "$tree/sub/sparse.bin" &&
	printf '%s' "$sparse_mark" | dd of="$tree/sub/sparse.bin" bs=1 seek=$((5 * 524288)) \
		conv=notrunc status=none || fail "making sub/sparse.bin"
: > "$tree/empty.dat"
touch -d '2001-02-03 04:05:06' "$tree/sub/marked.txt"

"$binary" "$tree" "$work/good.udf" "Selftest" > "$work/build.log" 2>&1 ||
	{ cat "$work/build.log"; fail "platterpress failed"; }

# One byte of the marked file's data changed: the driver reads it as it is.
cp "$work/good.udf" "$work/flipped.udf" || fail "cp"
offset=$(grep -obUaF "$marker" "$work/flipped.udf" | head -n 1 | cut -d : -f 1)
[ -n "$offset" ] || fail "the marked file's data is not in the image"
printf 'V' | dd of="$work/flipped.udf" bs=1 seek="$offset" conv=notrunc status=none ||
	fail "dd"
# And one byte of the sparse file's zeros, 1 MiB before its mark.
offset=$(grep -obUaF "$sparse_mark" "$work/flipped.udf" | head -n 1 | cut -d : -f 1)
[ -n "$offset" ] || fail "the sparse file's data is not in the image"
printf 'Z' | dd of="$work/flipped.udf" bs=1 seek=$((offset - 1048576)) conv=notrunc \
	status=none || fail "dd"

"$binary" --iso "$tree" "$work/bridge.udf" "Selftest" > "$work/bridge.log" 2>&1 ||
	{ cat "$work/bridge.log"; fail "platterpress --iso failed"; }
cp "$work/bridge.udf" "$work/bridge-flipped.udf" || fail "cp"
offset=$(grep -obUaF "$marker" "$work/bridge-flipped.udf" | head -n 1 | cut -d : -f 1)
[ -n "$offset" ] || fail "the marked file's data is not in the bridge image"
printf 'V' | dd of="$work/bridge-flipped.udf" bs=1 seek="$offset" conv=notrunc status=none ||
	fail "dd"
# The location of the marked file's data in its primary directory record
# (both byte orders, from byte 2) made that of its twin's.
cp "$work/bridge.udf" "$work/bridge-pointed.udf" || fail "cp"
perl -e '
	open(my $fh, "+<:raw", $ARGV[0]) or die "$ARGV[0]: $!";
	local $/;
	my $image = <$fh>;
	my %record;
	for my $name ("MARKED.TXT;1", "TWIN.TXT;1") {
		my $at = index($image, chr(length $name) . $name);
		die "no directory record of $name\n" if $at < 0;
		$record{$name} = $at - 32;
	}
	seek($fh, $record{"MARKED.TXT;1"} + 2, 0) or die "seek: $!";
	print $fh substr($image, $record{"TWIN.TXT;1"} + 2, 8) or die "write: $!";
	close($fh) or die "close: $!";' "$work/bridge-pointed.udf" ||
	fail "pointing the marked file at its twin"

# The tree as the good image does not show it.
cp -a "$tree" "$other" || fail "cp -a"
touch -d '2001-02-03 04:05:07' "$other/sub/marked.txt"
echo extra > "$other/extra.txt"
touch -r "$tree" "$other"

truncate -s 1M "$work/zeros.img" || fail "truncate"

status=0
"$here/vm_check.sh" --cache "$cache" --work "$work/vm" \
	--image "$work/good.udf:udf:ro:$tree:plain" \
	--image "$work/flipped.udf:udf:ro:$tree:plain" \
	--image "$work/good.udf:udf:ro:$other:plain" \
	--image "$work/zeros.img:udf:ro:$tree:plain" \
	--image "$work/bridge.udf:udf:ro:$tree:plain" \
	--image "$work/bridge.udf:iso9660:ro,nojoliet:$tree:type,size,digest" \
	--image "$work/bridge-flipped.udf:udf:ro:$tree:plain" \
	--image "$work/bridge-flipped.udf:iso9660:ro,nojoliet:$tree:type,size,digest" \
	--image "$work/bridge-pointed.udf:udf:ro:$tree:plain" \
	--image "$work/bridge-pointed.udf:iso9660:ro,nojoliet:$tree:type,size,digest" \
	> "$work/vm_check.out" 2>&1 || status=$?
cat "$work/vm_check.out"
[ $status -ne 77 ] || exit 77
[ $status -eq 1 ] || fail "vm_check.sh exited with status $status, not 1"

# verdict N TEXT...: the report on image N holds every TEXT.
problems=0
verdict() {
	local n=$1 text part
	shift
	part=$(sed -n "/^== image $n: /,/^image $n /p" "$work/vm_check.out")
	for text in "$@"; do
		grep -qF -- "$text" <<< "$part" ||
			{ echo "image $n: no \`$text' in the report"; problems=1; }
	done
}
verdict 0 "image 0 passed"
verdict 1 "./sub/marked.txt: digest " "./sub/sparse.bin: digest " "image 1 FAILED"
verdict 2 "./sub/marked.txt: mtime 981173106 in the image, 981173107 in the source tree" \
	"./extra.txt: in the source tree, not in the image" "image 2 FAILED"
verdict 3 "the VM could not mount it" "image 3 FAILED"
verdict 4 "image 4 passed"
verdict 5 "image 5 passed"
verdict 6 "./sub/marked.txt: digest " "image 6 FAILED"
verdict 7 "./sub/marked.txt: digest " "image 7 FAILED"
verdict 8 "image 8 passed"
verdict 9 "./sub/marked.txt: digest " "image 9 FAILED"
[ $problems -eq 0 ] || fail "vm_check.sh misjudged an image"
echo "vm_check.sh judged all ten images as expected"
