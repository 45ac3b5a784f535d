#!/usr/bin/env bash
# End-to-end check of what install media need of a bridge image, on a small
# tree, with the tools installers and disk tools use.
#
#   media_test.sh --binary PATH --work DIR STEP
#
# STEP is one of
#   isomd5     implantisomd5 (package isomd5sum) implants its checksum into
#              an image built with --iso, and checkisomd5 reads it back and
#              finds the image intact
#
# A missing tool makes the step print "SKIPPED: ..." and exit 77, or fail
# when CI is set in the environment.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
binary=
work=
step=
value_option --binary binary
value_option --work work
step_words step= isomd5
parse_arguments "$@"
[ -n "$binary" ] && [ -n "$work" ] && [ -n "$step" ] || usage
make_folder work

tree=$work/tree

make_tree() {
	rm -rf "$tree"
	mkdir -p "$tree/docs" || fail "mkdir"
	random_file "$tree/docs/data.bin" 300000 &&
		echo "An install tree." > "$tree/readme.txt" || fail "making the tree"
}

step_isomd5() {
	need implantisomd5 isomd5sum
	need checkisomd5 isomd5sum
	make_tree
	local image=$work/isomd5.iso
	rm -f "$image"
	"$binary" --quiet --iso "$tree" "$image" "Media test" > "$work/build.out" 2>&1 ||
		{ cat "$work/build.out"; fail "platterpress exited with $?"; }
	implantisomd5 "$image" > "$work/implant.out" 2>&1 ||
		{ cat "$work/implant.out"; fail "implantisomd5 refused the image"; }
	checkisomd5 --md5sumonly "$image" > "$work/check.out" 2>&1 ||
		{ cat "$work/check.out"; fail "checkisomd5 --md5sumonly exited with $?"; }
	grep -q ':  *[0-9a-f]\{32\}$' "$work/check.out" ||
		{ cat "$work/check.out"; fail "checkisomd5 reads no checksum back"; }
	checkisomd5 --verbose "$image" > "$work/verify.out" 2>&1 ||
		{ cat "$work/verify.out"; fail "checkisomd5 finds the image damaged"; }
	rm -f "$image"
	echo "isomd5: implanted and verified"
}

"step_$step"
