#!/usr/bin/env bash
# `make install` honours PREFIX and DESTDIR, installs an executable binary that
# prints its help and a man page that man renders, and nothing else.
#   install_test.sh --source DIR --work DIR
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
# shellcheck source=common.sh
. "$here/common.sh"
packaging_arguments "$@"

check_root() {
	local root=$1 prefix=$2
	local expected="755 $prefix/bin/platterpress
644 $prefix/share/man/man1/platterpress.1.gz"
	local found
	found=$(file_list "$root")
	[ "$found" = "$expected" ] || fail "installed below $root:
$found
expected:
$expected"
}

root=$work/root-install
rm -rf "$root"
pp_make install DESTDIR="$root" PREFIX=/usr
check_root "$root" usr

help=$("$root/usr/bin/platterpress" --help) || fail "platterpress --help exits with $?"
grep -qx 'usage: platterpress \[options\] <source-directory> <output-file> <udf-volume-name>' \
	<<<"$help" || fail "no usage line in the help text:
$help"

page=$root/usr/share/man/man1/platterpress.1.gz
gzip -dc "$page" | cmp -s - "$source_dir/doc/platterpress.1" ||
	fail "the installed man page is not doc/platterpress.1"
warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q '^ *platterpress - make a read-only UDF disc image' ||
	fail "the installed man page does not render its NAME line"

# The default prefix, and another one given on the command line.
root=$work/root-default
rm -rf "$root"
pp_make install DESTDIR="$root"
check_root "$root" usr/local

root=$work/root-opt
rm -rf "$root"
pp_make install DESTDIR="$root" PREFIX=/opt/platterpress
check_root "$root" opt/platterpress
