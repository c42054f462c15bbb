#!/usr/bin/env bash
# Builds everything and updates a module: the attached one when a port is
# given (tools/main-job.sh --port /dev/ttyUSB0 [qm9cli update options]),
# otherwise the built-in simulated module.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
build_dir=${QM9_BUILD_DIR:-build}
keys=()
if [ -z "${QM9_KEYS:-}" ] && [ ! -e "$HOME/.config/QM9Update/keys.conf" ]; then
  # No deployment keys installed: the simulator's test keys.
  tmp_keys=$(mktemp); cp config/keys.conf.example "$tmp_keys"; chmod 600 "$tmp_keys"
  trap 'rm -f "$tmp_keys"' EXIT
  keys=(--keys "$tmp_keys")
elif [ -n "${QM9_KEYS:-}" ]; then
  keys=(--keys "$QM9_KEYS")
fi
if [ "$#" -gt 0 ]; then
  exec "$build_dir/qm9cli" update "${keys[@]}" "$@"
fi
exec "$build_dir/qm9cli" update --simulate "${keys[@]}"
