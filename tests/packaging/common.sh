# Shared by the packaging tests: `pp_make TARGET [VAR=VALUE...]` runs the
# project's Makefile on the release build folder of these tests.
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
	make -C "$source_dir" --no-print-directory "$target" BUILD="$work/build" \
		CMAKE_FLAGS=-DPLATTERPRESS_TESTS=OFF "$@" >"$work/make-$target.log" 2>&1 ||
		{ cat "$work/make-$target.log" >&2; fail "make $target $*"; }
}

# The files below ROOT, one a line, with their modes: "755 usr/bin/platterpress".
file_list() {
	(cd "$1" && find . -type f -printf '%m %P\n' | sort -k2)
}
