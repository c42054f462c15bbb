#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer + UndefinedBehavior-
# Sanitizer) and runs each of them for a bounded time from its seeds in
# fuzz/corpus/<target>/. Fails on any finding; the input that caused it is
# kept in the build directory (crash-*, leak-*, timeout-*, oom-*).
#
#   QM9_FUZZ_SECONDS   run time of each target (default 30)
#   QM9_FUZZ_BUILD_DIR build directory (default build-fuzz); a tree that
#                      tools/setup.sh built with QM9_FUZZ=1 is used as it is
#   QM9_FUZZ_TARGETS   targets to run, separated by spaces (default: all)
#   QM9_FUZZ_JOBS      targets run at once (default: one a core)
#
# Reproduce a finding: build-fuzz/fuzz_<target> build-fuzz/crash-<hash>
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(clang libclang-rt-14-dev cmake make pkg-config qt6-base-dev qt6-serialport-dev)
source tools/apt-packages.sh
install_missing_packages fuzz "${packages[@]}"

build_dir=${QM9_FUZZ_BUILD_DIR:-build-fuzz}
seconds=${QM9_FUZZ_SECONDS:-30}
if ! grep -q '^QM9_FUZZ:BOOL=ON' "$build_dir/CMakeCache.txt" 2>/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQM9_FUZZ=ON -DQM9_SANITIZE=ON -DQM9_BUILD_GUI=OFF -DQM9_BUILD_TESTS=OFF >/dev/null
fi

targets=(${QM9_FUZZ_TARGETS:-})
if ((${#targets[@]} == 0)); then
  for source in fuzz/fuzz_*.cpp; do
    name=$(basename "$source" .cpp)
    targets+=("${name#fuzz_}")
  done
fi
cmake --build "$build_dir" -j"$(nproc)" --target "${targets[@]/#/fuzz_}" >"$build_dir/fuzz-build.log" 2>&1 \
  || { tail -n 40 "$build_dir/fuzz-build.log"; exit 1; }

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/.ci/lsan.supp
export QT_QPA_PLATFORM=offscreen
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Runs one target; its log and its status stay in the scratch folder.
fuzz_one() {
  local t=$1 seeds=fuzz/corpus/$1
  mkdir -p "$work/$t"
  # New inputs go to the scratch corpus; the committed seeds stay as they are.
  local dirs=("$work/$t")
  [ -d "$seeds" ] && dirs+=("$seeds")
  local status=0
  "$build_dir/fuzz_$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$build_dir/" "${dirs[@]}" >"$work/$t.log" 2>&1 || status=$?
  echo "$status" >"$work/$t.status"
}
jobs=${QM9_FUZZ_JOBS:-$(nproc)}
running=0
for t in "${targets[@]}"; do
  echo "fuzz: $t for ${seconds}s"
  fuzz_one "$t" &
  running=$((running + 1))
  if ((running >= jobs)); then
    wait -n
    running=$((running - 1))
  fi
done
wait
failed=()
for t in "${targets[@]}"; do
  if [ "$(cat "$work/$t.status")" != 0 ]; then
    failed+=("$t")
    tail -n 60 "$work/$t.log"
  else
    grep -E '^stat::(number_of_executed_units|new_units_added)' "$work/$t.log" | sed "s/^/fuzz: $t /"
  fi
done
if ((${#failed[@]})); then
  echo "fuzz: findings in ${failed[*]} (inputs under $build_dir/)" >&2
  exit 1
fi
echo "fuzz: no findings"
