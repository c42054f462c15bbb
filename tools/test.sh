#!/usr/bin/env bash
# Builds everything and runs every test (GUI tests offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export QT_QPA_PLATFORM=offscreen
# The suite mostly waits on modelled wire time, not on the processor: three
# test programs a core keep the machine busy without starving any of them.
ctest --test-dir "${QM9_BUILD_DIR:-build}" -j"$(( $(nproc) * 3 ))" --output-on-failure --timeout 600
