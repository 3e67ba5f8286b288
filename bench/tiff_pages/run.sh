#!/usr/bin/env bash
# The turn of a TIFF of many small pages: pvlcli -rr walks the pages once,
# so its time grows with the page count, not with its square. Compared in
# the same run with ImageMagick's `convert -rotate 90` and libtiff's
# `tiffcrop -R 90` on the same files; the last column is each tool's time
# per thousand pages, which stays flat for a linear cost.
#   bench/tiff_pages/run.sh [runs] [page counts ...]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 2000 5000 10000)
build=${PVL_BUILD_DIR:-$root/build}

source "$root/bench/timing.sh"
install_missing convert:imagemagick tiffcrop:libtiff-tools
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${PVL_JOBS:-3}" --target pvlcli qlpvl >/dev/null

im=$(image_magick)
scratch_work

printf '%-8s %-26s %9s %16s\n' pages tool seconds "s / 1000 pages"
row() { printf '%-8s %-26s %9.3f %16.3f\n' "$1" "$2" "$3" "$(echo "$3 $1" | awk '{print $1*1000/$2}')"; }
for n in "${counts[@]}"; do
  src=$work/pages$n.tif
  # 1 x 1 RGB pages, as a scanner's or a fax program's many-page files are
  # in structure (one directory and one strip per page).
  "$im" -size 1x1 xc:'#336699' -duplicate $((n - 1)) -compress lzw "$src"
  pages=$(tiffinfo "$src" 2>/dev/null | grep -c 'Image Width')
  [ "$pages" -eq "$n" ] || { echo "$src holds $pages pages, not $n" >&2; exit 1; }
  row "$n" "pvlcli -rr" "$(best "$build/bin/pvlcli" "$src" "$work/pvl.tif" -rr)"
  pages=$(tiffinfo "$work/pvl.tif" 2>/dev/null | grep -c 'Image Width')
  [ "$pages" -eq "$n" ] || { echo "pvlcli wrote $pages pages, not $n" >&2; exit 1; }
  row "$n" "convert -rotate 90" "$(best "$im" "$src" -rotate 90 "$work/im.tif")"
  row "$n" "tiffcrop -R 90" "$(best tiffcrop -R 90 "$src" "$work/tc.tif")"
  rm -f "$src" "$work"/pvl.tif "$work"/im.tif "$work"/tc.tif
done
