#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a bounded time on a
# copy of its seed corpus. Any crash or sanitizer report fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build="$top/build/fuzz"
mkdir -p "$build"
# A finding's report needs file and line in its stack, which line tables
# give; full debug information only slowed the build. The sources compile in
# batches as in the test build (CMAKE_UNITY_BUILD): half the CPU time.
if ! { cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DRIDAZ_FUZZ=ON -DCMAKE_UNITY_BUILD=ON \
         "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" \
         "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -gline-tables-only -DNDEBUG" &&
       cmake --build "$build"; } >"$build/build.log" 2>&1; then
  echo "fuzz: the fuzz targets did not build; the end of the build log follows" >&2
  tail -40 "$build/build.log" >&2
  exit 1
fi
# Each target fuzzes for a set time on one core, so as many run at once as
# there are cores (FUZZ_JOBS): each gets the time it always had, and the run
# waits for the longest instead of the sum.
jobs=${FUZZ_JOBS:-$(nproc)}
fuzz_one() {
  local target=$1 name corpus
  name=$(basename "$target"); name=${name#fuzz_}
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -d "$top/fuzz/corpus/$name" ]; then cp -n "$top/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true; fi
  "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
    -artifact_prefix="$build/crash-$name-" "$corpus" >"$build/$name.log" 2>&1
  echo $? >"$build/$name.status"
}
targets=("$build"/fuzz/fuzz_*)
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
  fuzz_one "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target"); name=${name#fuzz_}
  if [ "$(cat "$build/$name.status" 2>/dev/null)" = 0 ]; then
    echo "fuzz: $name ran ${seconds}s without a finding ($(grep -c . "$build/$name.log") log lines)"
  else
    echo "fuzz: $name FAILED; its log follows" >&2
    tail -60 "$build/$name.log" >&2
    status=1
  fi
done
exit $status
