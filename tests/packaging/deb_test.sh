#!/usr/bin/env bash
# `make deb` gives build/platterpress_<version>_<arch>.deb with the binary, the
# man page and the package fields a Debian user expects. Nothing is installed
# system-wide: the package is only read and unpacked below WORK_DIR.
#   deb_test.sh --source DIR --work DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
# shellcheck source=common.sh
. "$here/common.sh"
packaging_arguments "$@"

arch=$(dpkg --print-architecture)
deb=$work/build/platterpress_1.0.0_${arch}.deb
rm -f "$work"/build/*.deb
pp_make deb
[ -f "$deb" ] || fail "no $(basename "$deb"); found: $(ls "$work/build")"

field() {
	dpkg-deb -f "$deb" "$1"
}
[ "$(field Package)" = platterpress ] || fail "Package: $(field Package)"
[ "$(field Version)" = 1.0.0 ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
[ "$(field Maintainer)" = "platterpress maintainers" ] || fail "Maintainer: $(field Maintainer)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
depends=$(field Depends)
grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" ||
	fail "Depends: $depends"
description=$(field Description)
[ "$(wc -l <<<"$description")" -gt 1 ] || fail "no long description: $description"
dpkg-deb -I "$deb" >/dev/null || fail "dpkg-deb -I cannot read the package"

files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $1, $2, $6 }' | sort)
expected="-rw-r--r-- root/root ./usr/share/man/man1/platterpress.1.gz
-rwxr-xr-x root/root ./usr/bin/platterpress"
[ "$files" = "$expected" ] || fail "package contents:
$files
expected:
$expected"

root=$work/root-deb
rm -rf "$root"
dpkg-deb -x "$deb" "$root"
"$root/usr/bin/platterpress" --help >/dev/null || fail "the packaged platterpress --help exits with $?"
MANWIDTH=80 man -l "$root/usr/share/man/man1/platterpress.1.gz" 2>/dev/null | grep -q '^EXIT STATUS' ||
	fail "the packaged man page does not render"

# apt can resolve what the package depends on; --simulate installs nothing.
if command -v apt-get >/dev/null 2>&1; then
	apt-get install --simulate --no-download -qq "$deb" >"$work/apt.log" 2>&1 ||
		{ cat "$work/apt.log" >&2; fail "apt-get cannot install the package"; }
fi
