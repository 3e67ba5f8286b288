#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs every test.
# PVL_SANITIZE=1 builds in build-asan with AddressSanitizer and UBSan instead
# (no benchmarks) and runs the same tests under them.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh
options=()
if [ "${PVL_SANITIZE:-0}" = 1 ]; then
  build=${PVL_BUILD_DIR:-build-asan}
  options=(-DPVL_SANITIZE=ON -DPVL_BUILD_BENCH=OFF)
  # The tests get these from ctest too; exported for test discovery.
  export ASAN_OPTIONS=halt_on_error=1:abort_on_error=1:detect_leaks=1
  export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
  export LSAN_OPTIONS=suppressions=$PWD/scripts/lsan-suppressions.txt:print_suppressions=0
else
  build=${PVL_BUILD_DIR:-build}
  options=(-DPVL_SANITIZE=OFF)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=${PVL_BUILD_TYPE:-RelWithDebInfo} "${options[@]}" >/dev/null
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
