#!/usr/bin/env bash
# Runs the libFuzzer targets of a fuzz build (tests/fuzz/fuzz.cmake).
#
#   run.sh --build DIR [--time SECONDS] [TARGET...]
#
# For each target (all of them by default): first a plain replay of the
# committed seed corpus, tests/fuzz/corpus/TARGET/, and of the crashes kept
# as regression cases, tests/fuzz/regressions/TARGET/; then SECONDS of
# fuzzing (default 60; 0 replays only), starting from the seed corpus and
# from what earlier runs found. New inputs go to DIR/fuzz/corpus/TARGET, so
# the committed corpus never changes; a crash is written to
# DIR/fuzz/artifacts/TARGET/ and fails the run.
set -u -o pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=../harness.sh
. "$here/../harness.sh"
build=
seconds=60
targets=()
value_option --build build
value_option --time seconds
step_words 'targets[]' '*'
parse_arguments "$@"
[ -n "$build" ] || usage
case $seconds in
	''|*[!0-9]*) echo "run.sh: --time takes whole seconds, not \`$seconds'" >&2; exit 2 ;;
esac
if [ ${#targets[@]} -eq 0 ]; then
	for corpus in "$here"/corpus/*/; do
		targets+=("$(basename "$corpus")")
	done
fi

failed=0
failures=0
for target in "${targets[@]}"; do
	binary=$build/fuzz/$target
	if [ ! -x "$binary" ]; then
		echo "FAILED: $target: no fuzzer at $binary (build the fuzzers target first)"
		failed=1
		failures=$((failures + 1))
		continue
	fi
	artifacts=$build/fuzz/artifacts/$target
	found=$build/fuzz/corpus/$target
	mkdir -p "$artifacts" "$found" || exit 1

	# Given files rather than folders, libFuzzer runs each once.
	inputs=()
	for folder in "$here/corpus/$target" "$here/regressions/$target"; do
		[ -d "$folder" ] || continue
		while IFS= read -r -d '' file; do
			inputs+=("$file")
		done < <(find "$folder" -type f -print0 | sort -z)
	done
	echo "== $target: replaying ${#inputs[@]} inputs"
	if [ ${#inputs[@]} -gt 0 ] &&
		! "$binary" -artifact_prefix="$artifacts/" "${inputs[@]}" > "$artifacts/replay.log" 2>&1; then
		tail -n 40 "$artifacts/replay.log"
		echo "FAILED: $target: a corpus or regression input fails (log: $artifacts/replay.log)"
		failed=1
		failures=$((failures + 1))
		continue
	fi

	[ "$seconds" -gt 0 ] || continue
	echo "== $target: fuzzing for $seconds seconds"
	if ! "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
		-print_final_stats=1 -artifact_prefix="$artifacts/" \
		"$found" "$here/corpus/$target" > "$artifacts/fuzz.log" 2>&1; then
		tail -n 40 "$artifacts/fuzz.log"
		echo "FAILED: $target: crash found; keep the input from $artifacts/ in" \
			"tests/fuzz/regressions/$target/ once it is fixed"
		failed=1
		failures=$((failures + 1))
		continue
	fi
	grep -E '^stat::number_of_executed_units' "$artifacts/fuzz.log" || true
done
echo "fuzzers: $((${#targets[@]} - failures)) passed, $failures failed"
exit $failed
