#!/usr/bin/env bash
# Builds and runs the resample benchmark. ImageMagick is needed only here:
# when `convert` is missing it is installed for the benchmark.
set -euo pipefail
cd "$(dirname "$0")/../.."
if ! command -v convert >/dev/null 2>&1; then
  echo "ImageMagick's convert is missing; installing it for the benchmark" >&2
  sudo=""; [ "$(id -u)" = 0 ] || sudo=sudo
  $sudo apt-get install -y --no-install-recommends imagemagick >/dev/null
fi
build=${PVL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVL_BUILD_TYPE:-RelWithDebInfo} >/dev/null
cmake --build "$build" -j "${PVL_JOBS:-3}" --target resample_bench
"$build/bin/resample_bench" "$@"
