#!/usr/bin/env bash
# Builds the programs in Release and measures them: whole updates and module
# searches of qm9cli against a paced qm9sim (bench_update, which prints one
# table row per case), then the program-file loaders and the image CRC when
# Google Benchmark is installed. Arguments go to bench_update, e.g.
#   bash tools/bench.sh --repeat 5 --only rx231-loader-115200
#
#   QM9_BENCH_DIR   build directory (default: build-bench)
# Figures depend on the machine's load: measure on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QM9_BENCH_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQM9_BUILD_GUI=OFF -DQM9_BUILD_TESTS=OFF >/dev/null
# bench_loaders, bench_crc and bench_report exist only where Google Benchmark was found.
known=$(cmake --build "$build_dir" --target help)
targets=(bench_update)
for name in bench_loaders bench_crc bench_report; do
  grep -qw "$name" <<<"$known" && targets+=("$name")
done
cmake --build "$build_dir" -j2 --target "${targets[@]}" >/dev/null
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
"$build_dir/bench_update" "$@" || status=$?
for b in bench_loaders bench_crc bench_report; do
  if [ -x "$build_dir/$b" ]; then
    echo
    "$build_dir/$b"
  fi
done
exit $status
