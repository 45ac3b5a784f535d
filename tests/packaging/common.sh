# Shared by the packaging tests: `pp_make TARGET [VAR=VALUE...]` runs the
# project's Makefile on the release build folder of these tests, configured
# as a user's would be.
set -euo pipefail
export LC_ALL=C

fail() {
	echo "FAIL: $*" >&2
	exit 1
}

# The tests run under make check: the outer make's flags must not reach this
# make, which has its own build folder.
unset MAKEFLAGS MFLAGS MAKELEVEL DESTDIR

pp_make() {
	local target=$1
	shift
	touch "$work/make-$target.stamp"
	make -C "$source_dir" --no-print-directory "$target" BUILD="$work/build" \
		CMAKE_FLAGS=-DPLATTERPRESS_TESTS=ON "$@" >"$work/make-$target.log" 2>&1 ||
		{ cat "$work/make-$target.log" >&2; fail "make $target $*"; }
	# Installing and packaging build the binary alone, not the tests.
	local built
	built=$(find "$work/build/tests" -type f -name '*_test' -newer "$work/make-$target.stamp" \
		2>/dev/null || true)
	[ -z "$built" ] || fail "make $target built tests: $built"
}

# The files below ROOT, one a line, with their modes: "755 usr/bin/platterpress".
file_list() {
	(cd "$1" && find . -type f -printf '%m %P\n' | sort -k2)
}
