#!/usr/bin/env bash
# Builds everything and runs every test (GUI tests offscreen).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "${QM9_BUILD_DIR:-build}" -j"$(nproc)" --output-on-failure --timeout 600
