#!/usr/bin/env bash
# Builds every fuzz target with clang and runs each for a bounded time on a
# copy of its seed corpus. Any crash or sanitizer report fails the run.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-30}
build="$top/build/fuzz"
mkdir -p "$build"
if ! { cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
         -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 -DRIDAZ_FUZZ=ON &&
       cmake --build "$build"; } >"$build/build.log" 2>&1; then
  echo "fuzz: the fuzz targets did not build; the end of the build log follows" >&2
  tail -40 "$build/build.log" >&2
  exit 1
fi
status=0
for target in "$build"/fuzz/fuzz_*; do
  name=$(basename "$target"); name=${name#fuzz_}
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -d "$top/fuzz/corpus/$name" ]; then cp -n "$top/fuzz/corpus/$name"/* "$corpus"/ 2>/dev/null || true; fi
  if "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=0 \
       -artifact_prefix="$build/crash-$name-" "$corpus" >"$build/$name.log" 2>&1; then
    echo "fuzz: $name ran ${seconds}s without a finding ($(grep -c . "$build/$name.log") log lines)"
  else
    echo "fuzz: $name FAILED; its log follows" >&2
    tail -60 "$build/$name.log" >&2
    status=1
  fi
done
exit $status
