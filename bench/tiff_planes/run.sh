#!/usr/bin/env bash
# Reading 16-bit RGBA TIFFs stored a plane a sample, uncompressed, one strip
# a plane (as `convert -depth 16 -interlace plane -compress none` writes
# them): each plane's strip is read once, so the time grows with the row
# count, not with its square. Compared in the same run with libtiff's
# `tiffcp -c lzw` (reads every plane row by row, writes it compressed) and
# ImageMagick's `convert -resize`. The last column is each tool's time per
# thousand rows, which stays flat for a linear cost. Then larger pages and
# tall narrow ones: seconds and the bytes pvlcli reads (a file once over).
#   bench/tiff_planes/run.sh [runs] [row counts ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(750 1500 3000 6000)
width=2000
build=${PVL_BUILD_DIR:-$root/build}

source "$root/bench/timing.sh"
install_missing convert:imagemagick tiffcp:libtiff-tools
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${PVL_JOBS:-3}" --target pvlcli qlpvl tiff_planes_make >/dev/null

im=$(image_magick)
scratch_work

# planes W H FILE [cmyk]: 16-bit RGBA with alpha from 0.3 to opaque (or
# CMYK), a plane a sample, uncompressed, one strip a plane.
planes() {
  "$build/bin/tiff_planes_make" "$1" "$2" "${4:-rgba}" "$3"
  [ "$(tiffinfo "$3" 2>/dev/null | grep -c 'Planar Configuration: separate')" -eq 1 ] ||
    { echo "$3 is not stored a plane a sample" >&2; exit 1; }
}

# bytes_read CMD ...: the bytes the command reads (its reaped child's rchar
# is added to the shell's own).
bytes_read() { bash -c '"$@" >/dev/null 2>&1; awk "/^rchar/ {print \$2}" /proc/$$/io' _ "$@"; }

printf '%-8s %-30s %9s %16s\n' rows tool seconds "s / 1000 rows"
row() { printf '%-8s %-30s %9.3f %16.3f\n' "$1" "$2" "$3" "$(echo "$3 $1" | awk '{print $1*1000/$2}')"; }
for n in "${counts[@]}"; do
  src=$work/rgba$n.tif
  planes "$width" "$n" "$src"
  row "$n" "pvlcli RESIZE:300,200" "$(best "$build/bin/pvlcli" "$src" "$work/pvl.tif" RESIZE:300,200)"
  [ -s "$work/pvl.tif" ] || { echo "pvlcli wrote nothing for $src" >&2; exit 1; }
  row "$n" "tiffcp -c lzw" "$(best tiffcp -c lzw "$src" "$work/tc.tif")"
  [ -s "$work/tc.tif" ] || { echo "tiffcp wrote nothing for $src" >&2; exit 1; }
  row "$n" "convert -resize 300x200" "$(best "$im" "$src" -resize 300x200 "$work/im.tif")"
  rm -f "$src" "$work"/pvl.tif "$work"/tc.tif "$work"/im.tif
done

echo
printf '%-38s %9s %9s\n' "file, command" seconds "MB read"
timed() {
  local label=$1
  shift
  printf '%-38s %9.3f %9.2f\n' "$label" "$(best "$@")" "$(bytes_read "$@" | awk '{print $1/1e6}')"
}
planes 2000 1500 "$work/a.tif"
timed "2000x1500 RGBA, RESIZE:200,150" "$build/bin/pvlcli" "$work/a.tif" "$work/o.tif" RESIZE:200,150
planes 3000 2000 "$work/a.tif"
timed "3000x2000 RGBA, RESIZE:300,200" "$build/bin/pvlcli" "$work/a.tif" "$work/o.tif" RESIZE:300,200
planes 4500 3000 "$work/a.tif"
timed "4500x3000 RGBA, RESIZE:300,200" "$build/bin/pvlcli" "$work/a.tif" "$work/o.tif" RESIZE:300,200
planes 2 30000 "$work/a.tif"
timed "2x30000 RGBA ($(($(stat -c %s "$work/a.tif") / 1000)) KB), -convert:6" \
  "$build/bin/pvlcli" "$work/a.tif" "$work/o.png" -convert:6
planes 2 30000 "$work/a.tif" cmyk
timed "2x30000 CMYK ($(($(stat -c %s "$work/a.tif") / 1000)) KB), -convert:6" \
  "$build/bin/pvlcli" "$work/a.tif" "$work/o.png" -convert:6
