# Shared by the packaging tests, after the harness: their arguments, and
# `pp_make TARGET [VAR=VALUE...]`, which runs the project's Makefile on the
# release build folder of these tests, configured as a user's would be.
export LC_ALL=C

source_dir=
work=
value_option --source source_dir
value_option --work work

# packaging_arguments "$@": both are required; the work folder is made.
packaging_arguments() {
	parse_arguments "$@"
	[ -n "$source_dir" ] && [ -n "$work" ] || usage
	make_folder work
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
		{ cat "$work/make-$target.log"; fail "make $target $*"; }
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
