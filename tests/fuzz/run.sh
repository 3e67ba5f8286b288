#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and UBSan) in
# build-fuzz and runs each one a given number of times (default 300000),
# starting from a small corpus our own writers make. Not part of the test
# suite. Usage: tests/fuzz/run.sh [runs] [target ...]
set -euo pipefail
cd "$(dirname "$0")/../.."
runs=${1:-300000}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(bmp pcx tga psd wbmp pcd gif gif_frames png png_chunks tiff jpeg metadata dxl_import xml option)
build=build-fuzz
[ -f $build/CMakeCache.txt ] || CC=clang CXX=clang++ cmake -S . -B $build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPVL_FUZZ=ON >/dev/null
cmake --build $build -j "${PVL_JOBS:-6}" --target make_seeds $(printf '%s_fuzz ' "${targets[@]}")
work=$(mktemp -d "${TMPDIR:-/tmp}/pvl-fuzz-XXXXXX")
trap 'rm -rf "$work"' EXIT
$build/bin/make_seeds "$work/seeds"
export ASAN_OPTIONS=detect_leaks=0:allocator_may_return_null=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
# Whatever a target writes (scratch databases, the engine's registry values)
# stays in the scratch folder.
export TMPDIR=$work PICTAVEL_REGISTRY_DIR=$work/registry
mkdir -p "$work/registry"
bin=$PWD/$build/bin artifacts=$PWD/$build
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/seeds/$t"
  echo "== $t: $runs runs"
  dict=()
  [ -f "tests/fuzz/$t.dict" ] && dict=(-dict="$PWD/tests/fuzz/$t.dict")
  (cd "$work" && "$bin/${t}_fuzz" "${dict[@]}" -runs="$runs" -max_len=65536 -rss_limit_mb=4096 -timeout=30 \
    -artifact_prefix="$artifacts/${t}-" "corpus/$t" "seeds/$t" 2>&1) | grep -E '^Done|==[0-9]+== ?ERROR|runtime error|SUMMARY' || true
done
