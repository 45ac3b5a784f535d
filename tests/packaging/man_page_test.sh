#!/usr/bin/env bash
# The man page renders without a warning and documents every option of the
# program's option table.
#   man_page_test.sh --page PAGE --table OPTION_TABLE
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
page=
table=
value_option --page page
value_option --table table
parse_arguments "$@"
[ -n "$page" ] && [ -n "$table" ] || usage

warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "POSIX IMAGES" "EXIT STATUS" SECURITY LIMITS EXAMPLES "SEE ALSO"; do
	grep -qx "$section" <<<"$text" || fail "no section $section"
done

options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text")
# The names of each row of the table: `{ "-x", "--exclude", ...' or `{ nullptr, ...'.
names=$(sed -nE 's/^\t\{ (nullptr|"(-[^"]*)"), (nullptr|"(-[^"]*)"),.*/\2 \4/p' "$table")
[ "$(wc -w <<<"$names")" -ge 30 ] || fail "no option names found in $table"
for option in $names; do
	grep -qE -- "^ +$option(,| |$)|, $option( |$)" <<<"$options" || fail "option $option not described"
done
# The help text's spelling of the long form of -t does not work; the page says so.
grep -q -- '--no-trunc;' <<<"$options" || fail "no note on --no-trunc"
