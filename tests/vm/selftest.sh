#!/usr/bin/env bash
# Shows that vm_check.sh fails what it must fail: in one boot it checks a
# good image, a copy with one byte of file data changed, the good image
# against a tree that differs from it (a file's time, a file more), and an
# image of zeros, and expects exactly the first to pass, each of the others
# for its own reason.
#
#   selftest.sh --binary PLATTERPRESS --cache DIR --work DIR
#
# Exit status: 0 when vm_check.sh judged every image as expected, 1 when
# not, 77 when vm_check.sh skipped (no qemu, no Debian archive).
set -u -o pipefail
export TZ=UTC LC_ALL=C

here=$(cd "$(dirname "$0")" && pwd)
binary= cache= work=
while [ $# -gt 0 ]; do
	case $1 in
		--binary) binary=${2-}; shift 2 || exit 2 ;;
		--cache) cache=${2-}; shift 2 || exit 2 ;;
		--work) work=${2-}; shift 2 || exit 2 ;;
		*) echo "selftest.sh: unknown argument \`$1'" >&2; exit 2 ;;
	esac
done
[ -n "$binary" ] && [ -n "$cache" ] && [ -n "$work" ] ||
	{ echo "usage: selftest.sh --binary PLATTERPRESS --cache DIR --work DIR" >&2; exit 2; }

fail() {
	echo "FAILED: $*"
	exit 1
}

rm -rf "$work" && mkdir -p "$work" || fail "cannot make $work"
tree=$work/tree
other=$work/other
mkdir -p "$tree/sub/deeper" "$tree/empty" || fail "mkdir"
marker=vm-check-selftest-marker
printf '%s and the rest of the file\n' "$marker" > "$tree/sub/marked.txt"
head -c 10000 /dev/urandom > "$tree/sub/deeper/random.bin"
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
	--image "$work/zeros.img:udf:ro:$tree:plain" > "$work/vm_check.out" 2>&1 || status=$?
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
verdict 1 "./sub/marked.txt: sha256 " "image 1 FAILED"
verdict 2 "./sub/marked.txt: mtime 981173106 in the image, 981173107 in the source tree" \
	"./extra.txt: in the source tree, not in the image" "image 2 FAILED"
verdict 3 "the VM could not mount it" "image 3 FAILED"
[ $problems -eq 0 ] || fail "vm_check.sh misjudged an image"
echo "vm_check.sh judged all four images as expected"
