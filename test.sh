#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
build=${PVL_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVL_BUILD_TYPE:-RelWithDebInfo} >/dev/null
jobs=${PVL_JOBS:-$(nproc)}

# Several checkouts on one machine take turns (two at a time), so their
# builds and timing-sensitive tests do not starve each other.
slot_dir=${TMPDIR:-/tmp}
exec 9>/dev/null
while :; do
  for slot in 1 2; do
    exec 9>"$slot_dir/pvl-test-slot-$slot.lock"
    if flock -n 9; then break 2; fi
  done
  sleep 3
done

cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs"
