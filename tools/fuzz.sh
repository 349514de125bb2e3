#!/usr/bin/env bash
# Builds the libFuzzer programs (clang, ASan + UBSan) and runs each target: first every
# committed seed and mended reproducer once, then fuzzing from the corpus for a bounded time.
# Exits non-zero on any finding; the input that shows it is left in build/fuzz/findings/.
#   tools/fuzz.sh [SECONDS] [jpeg|stitch|track ...]   (default 60 s, every target)
# Options for longer runs go in FUZZ_ARGS (e.g. FUZZ_ARGS="-fork=4 -ignore_crashes=1").
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
seconds="${1:-60}"
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(jpeg stitch track)
"$root/.ci/install-deps.sh" --fuzz
dir="$("$root/tools/build.sh" fuzz)"
mkdir -p "$dir/pocl-cache"
export POCL_CACHE_DIR="$dir/pocl-cache"
src="$root/tests/fuzz"

# Memory: no input may make one allocation above 512 MB or the process above 2 GB.
common=(-rss_limit_mb=2048 -malloc_limit_mb=512 -print_final_stats=1)
# An input that runs in milliseconds (a sweep: seconds) can stall for many seconds on a
# loaded machine; the time-outs are set well above that, so that a hang still shows.
opts_jpeg=(-max_len=4096 -timeout=30 -dict="$src/jpeg.dict")
# A whole sweep holds PoCL's and LLVM's caches, which the per-input leak scan would walk
# every time; leaks of a sweep are checked by the replay test of the asan build instead.
opts_stitch=(-max_len=8192 -timeout=180 -detect_leaks=0 -dict="$src/jpeg.dict")
opts_track=(-max_len=8192 -timeout=60)

# "fuzz T: N executions in S s", from libFuzzer's final statistics in the log.
report_executions() {
  local n
  n="$(sed -n 's/^stat::number_of_executed_units: *//p' "$2" | tail -1)"
  echo "fuzz $1: ${n:-no} executions in $3 s"
}

failed=0
for t in "${targets[@]}"; do
  bin="$dir/tests/fuzz/fuzz_$t"
  [ -x "$bin" ] || { echo "fuzz: no target $t" >&2; exit 2; }
  declare -n opts="opts_$t"
  work="$dir/corpus/$t"
  findings="$dir/findings/$t"
  mkdir -p "$work" "$findings"
  # Reproducers of open findings (regressions/open.txt) are not replayed.
  replay=()
  for f in "$src/corpus/$t"/* "$src/regressions/$t"/*; do
    [ -f "$f" ] || continue
    rel="$t/$(basename "$f")"
    if [[ "$f" == "$src/regressions/"* ]] && grep -q "^$rel\b" "$src/regressions/open.txt"; then
      continue
    fi
    replay+=("$f")
  done
  echo "== fuzz $t: replay ${#replay[@]} files, then ${seconds} s"
  if [ ${#replay[@]} -eq 0 ]; then echo "fuzz $t: no seeds in $src/corpus/$t" >&2; exit 2; fi
  if ! "$bin" "${common[@]}" "${opts[@]}" -artifact_prefix="$findings/" "${replay[@]}" \
      >"$dir/fuzz_$t.replay.log" 2>&1; then
    echo "fuzz $t: a committed input fails (log $dir/fuzz_$t.replay.log)" >&2
    tail -40 "$dir/fuzz_$t.replay.log" >&2
    failed=1
    continue
  fi
  start=$SECONDS
  # shellcheck disable=SC2086
  if ! "$bin" "${common[@]}" "${opts[@]}" -max_total_time="$seconds" \
      -artifact_prefix="$findings/" ${FUZZ_ARGS:-} "$work" "$src/corpus/$t" \
      >"$dir/fuzz_$t.log" 2>&1; then
    echo "fuzz $t: finding (log $dir/fuzz_$t.log, input in $findings/)" >&2
    grep -A30 "ERROR\|==ERROR\|runtime error\|out-of-memory\|timeout" "$dir/fuzz_$t.log" | head -60 >&2
    report_executions "$t" "$dir/fuzz_$t.log" $((SECONDS - start)) >&2
    failed=1
    continue
  fi
  grep -E "^#[0-9]+[[:space:]]+DONE" "$dir/fuzz_$t.log" | tail -1 || true
  report_executions "$t" "$dir/fuzz_$t.log" $((SECONDS - start))
done
exit $failed
