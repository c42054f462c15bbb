#!/usr/bin/env bash
# Builds the Debian package: a Release tree of the three programs (no tests,
# benchmarks or fuzzers), their manual pages, then CPack. The package goes to
# dist/qm9update_<version>-1_<arch>.deb.
#
#   QM9_PACKAGE_DIR   build directory (default: build-pkg)
#   QM9_FIRMWARE_IMAGE=/path/image.bin   build the real firmware image in
#
# Install it with: sudo apt install ./dist/qm9update_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake make g++ pkg-config qt6-base-dev qt6-serialport-dev qt6-multimedia-dev
          qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools dpkg-dev help2man)
source tools/apt-packages.sh
install_missing_packages package "${packages[@]}"

build_dir=${QM9_PACKAGE_DIR:-build-pkg}
# The commit's time for every date in the package (changelog, manual pages,
# AppStream release), so that a rebuild of one commit gives the same files.
SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null || date +%s)
export SOURCE_DATE_EPOCH
# Debian's hardening flags (fortified functions, stack protector, RELRO).
export CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)"
export LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now"
cmake_args=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DQM9_PACKAGE=ON
            -DQM9_BUILD_TESTS=OFF -DQM9_BUILD_BENCH=OFF -DQM9_FUZZ=OFF -DQM9_SANITIZE=OFF)
[ -n "${QM9_FIRMWARE_IMAGE:-}" ] && cmake_args+=(-DQM9_FIRMWARE_IMAGE="$QM9_FIRMWARE_IMAGE")
cmake -S . -B "$build_dir" "${cmake_args[@]}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
rm -rf "$build_dir/cpack"
(cd "$build_dir" && cpack -G DEB -B "$PWD/cpack" >/dev/null)
mkdir -p dist
deb=$(ls "$build_dir"/cpack/*.deb)
cp "$deb" dist/
echo "package: dist/$(basename "$deb")"
