#!/usr/bin/env bash
# Builds the Debian package ledgerly-lite_<version>_<arch>.deb in the build
# folder. Install it with: apt install ./build-release/ledgerly-lite_*.deb
# Usage: package.sh [build folder, default build-release]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-release}
bash scripts/install-deps.sh
# Only the program is built: packing does not wait for the tests and benchmarks.
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DCMAKE_SKIP_INSTALL_ALL_DEPENDENCY=ON
cmake --build "$build" --target ledgerly-lite -j"$(nproc)"
(cd "$build" && cpack -G DEB)
ls -1 "$build"/ledgerly-lite_*.deb
