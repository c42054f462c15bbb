#!/usr/bin/env bash
# Builds the programs in Release and measures them: whole updates and module
# searches of qm9cli against a paced qm9sim (bench_update, which prints one
# table row per case), the station window with 8 slots against one
# (bench_station_window, offscreen), then the program-file loaders and the
# image CRC when Google Benchmark is installed. Arguments go to bench_update, e.g.
#   bash tools/bench.sh --repeat 5 --only rx231-loader-115200
#
#   QM9_BENCH_DIR   build directory (default: build-bench)
# Figures depend on the machine's load: measure on a quiet machine.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${QM9_BENCH_DIR:-build-bench}
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DQM9_BUILD_TESTS=OFF >/dev/null
# bench_loaders, bench_crc and bench_report exist only where Google Benchmark was found.
known=$(cmake --build "$build_dir" --target help)
targets=(bench_update)
for name in bench_station_window bench_loaders bench_crc bench_report; do
  grep -qw "$name" <<<"$known" && targets+=("$name")
done
cmake --build "$build_dir" -j2 --target "${targets[@]}" >/dev/null
# The station that records to PostgreSQL needs a server: one of its own in a
# temporary folder (as nobody when root; the server refuses root), stopped
# at the end. Skipped where there are no PostgreSQL binaries.
pg_bin=${QM9_PG_BINDIR:-/usr/lib/postgresql/15/bin}
if [ -z "${QM9_BENCH_PG:-}" ] && [ -x "$pg_bin/initdb" ]; then
  pg_dir=$(mktemp -d /tmp/qm9bench-pg-XXXXXX)
  as_server=()
  if [ "$(id -u)" -eq 0 ]; then chown nobody "$pg_dir"; as_server=(runuser -u nobody --); fi
  pg_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  "${as_server[@]}" "$pg_bin/initdb" -D "$pg_dir/data" -U qm9 --auth=trust --no-sync >/dev/null
  "${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/log" -w \
    -o "-p $pg_port -k $pg_dir -c listen_addresses=127.0.0.1" start >/dev/null
  trap '"${as_server[@]}" "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null; rm -rf "$pg_dir"' EXIT
  "$pg_bin/createdb" -h "$pg_dir" -p "$pg_port" -U qm9 line
  export QM9_BENCH_PG="postgresql://qm9@127.0.0.1:$pg_port/line"
  export XDG_STATE_HOME="$pg_dir/state"
  "$build_dir/qm9cli" records init "$QM9_BENCH_PG" >/dev/null
elif [ -z "${QM9_BENCH_PG:-}" ]; then
  echo "bench: no PostgreSQL binaries in $pg_bin: the station recording to PostgreSQL is not measured"
fi
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)"
status=0
# The window's rows alone (--only station-window...) leave bench_update out.
only=""
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  [ "${args[i]}" = "--only" ] && only=${args[i + 1]:-}
done
window_only=0
if [ -n "$only" ]; then
  window_only=1
  IFS=, read -ra names <<<"$only"
  for name in "${names[@]}"; do
    case "$name" in station-window*) ;; *) window_only=0 ;; esac
  done
fi
if [ "$window_only" -eq 0 ]; then
  "$build_dir/bench_update" "$@" || status=$?
fi
if [ -x "$build_dir/bench_station_window" ]; then
  QT_QPA_PLATFORM=offscreen "$build_dir/bench_station_window" "$@" 2> >(grep -v -e propagateSizeHints -e PulseAudio -e XDG_RUNTIME_DIR >&2) || status=$?
fi
for b in bench_loaders bench_crc bench_report; do
  if [ -x "$build_dir/$b" ]; then
    echo
    "$build_dir/$b"
  fi
done
exit $status
