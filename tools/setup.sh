#!/usr/bin/env bash
# Set-up on a fresh Debian 12 machine: installs the Debian packages that are
# missing, configures and builds. Idempotent; re-running only rebuilds.
#
#   QM9_BUILD_DIR   build directory (default: build)
#   QM9_SANITIZE=1  build with AddressSanitizer + UndefinedBehaviorSanitizer
#   QM9_FUZZ=1      with clang, and with the libFuzzer targets and their
#                   coverage in the same tree (tools/fuzz.sh then reuses it)
#   QM9_BENCH=0     without the benchmarks (CI's sanitizer tree)
#   QM9_FIRMWARE_IMAGE=/path/image.bin   build the real firmware image in
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config
          qt6-base-dev qt6-serialport-dev qt6-multimedia-dev
          qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
          libqt6sql6-sqlite libqt6sql6-psql postgresql
          libgtest-dev libgmock-dev libbenchmark-dev
          fonts-ipafont-gothic
          libxcb1-dev xvfb openbox)
[ "${QM9_FUZZ:-0}" = 1 ] && packages+=(clang libclang-rt-14-dev)
source tools/apt-packages.sh
install_missing_packages setup "${packages[@]}"

build_dir=${QM9_BUILD_DIR:-build}
cmake_args=(-DCMAKE_BUILD_TYPE=${QM9_BUILD_TYPE:-RelWithDebInfo})
[ "${QM9_SANITIZE:-0}" = 1 ] && cmake_args+=(-DQM9_SANITIZE=ON)
[ "${QM9_BENCH:-1}" = 0 ] && cmake_args+=(-DQM9_BUILD_BENCH=OFF)
if [ "${QM9_FUZZ:-0}" = 1 ]; then
  export CC=clang CXX=clang++
  cmake_args+=(-DQM9_FUZZ=ON)
fi
[ -n "${QM9_FIRMWARE_IMAGE:-}" ] && cmake_args+=(-DQM9_FIRMWARE_IMAGE="$QM9_FIRMWARE_IMAGE")
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
