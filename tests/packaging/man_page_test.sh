#!/usr/bin/env bash
# The man page renders without a warning and documents every option.
#   man_page_test.sh --page PAGE
set -euo pipefail
export LC_ALL=C
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
page=
value_option --page page
parse_arguments "$@"
[ -n "$page" ] || usage

warnings=$(MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man reports: $warnings"
text=$(MANWIDTH=80 man -l "$page" 2>/dev/null)

for section in NAME SYNOPSIS DESCRIPTION OPTIONS "POSIX IMAGES" "EXIT STATUS" LIMITS EXAMPLES "SEE ALSO"; do
	grep -qx "$section" <<<"$text" || fail "no section $section"
done

options=$(sed -n '/^OPTIONS$/,/^[A-Z]/p' <<<"$text")
for option in -h --help --version --quiet -v0 -v1 -v2 -v3 -r --revision -t --no-truncate \
		-x --exclude --exclude-from --reproducible --print-size --media --progress -p --posix \
		-i --iso --iso-name --boot --boot-load-size --boot-info-table --efi-boot --boot-catalog; do
	grep -qE -- "^ +$option(,| |$)|, $option( |$)" <<<"$options" || fail "option $option not described"
done
# The help text's spelling of the long form of -t does not work; the page says so.
grep -q -- '--no-trunc;' <<<"$options" || fail "no note on --no-trunc"
