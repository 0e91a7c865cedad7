#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer + UndefinedBehaviorSanitizer, the
# whole tree instrumented for coverage) in a build folder of their own and runs each for a
# bounded time, starting from the committed corpus. New inputs go to a scratch corpus folder
# (fuzz/work/, not committed); crashes are written to fuzz/work/<target>/; copy a minimised one
# into findings/<target>/ once it is fixed, so every build replays it.
#
#   fuzz/run.sh [SECONDS_PER_TARGET (default 600)] [TARGET...]
#   FUZZ_BUILD=dir (default build-fuzz at the top), FUZZ_JOBS=n parallel builds (default 2),
#   FUZZ_PARALLEL=n targets fuzzed at once (default 1)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/.." && pwd)"
seconds="${1:-600}"
shift || true
all=(check_file worker_header wave_read settings_load band_filter_job)
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=("${all[@]}")
build="${FUZZ_BUILD:-$top/build-fuzz}"

CC=clang CXX=clang++ cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTESS_SANITIZE=address -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" >/dev/null
cmake --build "$build" -j"${FUZZ_JOBS:-2}" --target "${targets[@]/#/fuzz_}"

export ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
run_one() {
  local t="$1" work="$here/work/$1"
  mkdir -p "$work/corpus"
  echo "== fuzz_$t for ${seconds}s"
  # -close_fd_mask=2: the engine's message boxes go to stderr without a renderer.
  (cd "$work" && nice -n 19 "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -max_len=4096 \
     -timeout=60 -rss_limit_mb=4096 -print_final_stats=1 -close_fd_mask=2 \
     -artifact_prefix="$work/" corpus "$here/corpus/$t" >"$work/log.txt" 2>&1) || true
  grep -E "^(stat::|==[0-9]+==ERROR|SUMMARY|Done)|fuzz invariant" "$work/log.txt" | sed "s/^/$t: /"
}
status=0
i=0
for t in "${targets[@]}"; do
  run_one "$t" &
  i=$((i + 1))
  if [ $((i % ${FUZZ_PARALLEL:-1})) -eq 0 ]; then wait; fi
done
wait
for t in "${targets[@]}"; do
  if ls "$here/work/$t"/crash-* "$here/work/$t"/timeout-* "$here/work/$t"/leak-* >/dev/null 2>&1; then
    echo "fuzz_$t: findings in fuzz/work/$t/"; status=1
  fi
done
exit $status
