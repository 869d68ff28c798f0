#!/usr/bin/env bash
# The fuzz step of CI: builds every libFuzzer target of fuzz/CMakeLists.txt (the `fuzzers`
# target) with clang into build-fuzz, then runs each of them side by side for
# KLXQV_FUZZ_SECONDS (60) on its seed corpus fuzz/corpus/<name>, with fuzz/xml.dict. Fails on any
# crash, sanitizer report, leak or input that runs longer than KLXQV_FUZZ_TIMEOUT seconds (10);
# the input that did it is kept in build-fuzz/artifacts. Installs clang and libFuzzer
# (Debian's clang and libclang-rt-14-dev) when missing; needs root for that.
set -euo pipefail
cd "$(dirname "$0")/.."

export DEBIAN_FRONTEND=noninteractive
seconds=${KLXQV_FUZZ_SECONDS:-60}
timeout=${KLXQV_FUZZ_TIMEOUT:-10}
jobs=${KLXQV_JOBS:-$(nproc 2>/dev/null || echo 2)}
build=build-fuzz

packages=(clang libclang-rt-14-dev cmake make)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

CC=clang CXX=clang++ cmake -S . -B "$build" -DKLXQV_BUILD_BENCH=OFF -DKLXQV_BUILD_JAVA=OFF -DKLXQV_WERROR=ON
cmake --build "$build" -j"$jobs" --target fuzzers

# Every libFuzzer binary the build made (the seed runners, fuzz_*_seeds, are plain programs).
targets=()
for binary in "$build"/fuzz/fuzz_*; do
  [[ -x "$binary" && -f "$binary" && "$binary" != *_seeds ]] && targets+=("$binary")
done
if ((${#targets[@]} == 0)); then
  echo "fuzz: no libFuzzer targets were built in $build/fuzz" >&2
  exit 1
fi

dictionary=()
[[ -f fuzz/xml.dict ]] && dictionary=(-dict=fuzz/xml.dict)
mkdir -p "$build/artifacts" "$build/logs"
pids=()
for binary in "${targets[@]}"; do
  name=$(basename "$binary")
  name=${name#fuzz_}
  seeds=fuzz/corpus/$name
  # New inputs go to a corpus of the build's own; the seeds in the tree are only read.
  work=$build/corpus/$name
  mkdir -p "$work"
  [[ -d "$seeds" ]] || seeds=
  echo "== fuzz $name for ${seconds} s"
  "$binary" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
    "${dictionary[@]}" -artifact_prefix="$build/artifacts/$name-" "$work" ${seeds:+"$seeds"} \
    >"$build/logs/$name.log" 2>&1 &
  pids+=("$!")
done

failed=0
for i in "${!targets[@]}"; do
  name=$(basename "${targets[$i]}")
  name=${name#fuzz_}
  if wait "${pids[$i]}"; then
    echo "fuzz $name: passed ($(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$name.log" | grep -o '[0-9]*$' || echo '?') runs)"
  else
    echo "fuzz $name: FAILED; the end of its log:" >&2
    tail -n 40 "$build/logs/$name.log" >&2
    failed=1
  fi
done
exit "$failed"
