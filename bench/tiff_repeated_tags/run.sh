#!/usr/bin/env bash
# The turn of a two-page TIFF whose second page repeats a tag: pvlcli -rr
# carries the tag once, as libtiff reads it, so the file it writes and the
# memory it takes do not grow with the copies. Four files: (a) two plain
# pages, (b) page 2 with 300 EXIF pointers to one 300-entry EXIF directory
# (its 1,000-byte values one shared block), (c) page 2 with 2,000
# ImageDescription entries sharing one 100 KB text, (d) page 2 with one
# EXIF directory of 3,000 entries sharing one 100 KB value, (e) six pages
# whose colour profiles are one stored 100 KB profile. Compared in the
# same run with libtiff's `tiffcp` and ImageMagick's `convert -rotate 90`: best wall
# time of the runs, peak resident memory, size of the file written, and the
# pages libtiff reads back from it, and the pages that hold a colour profile.
#   bench/tiff_repeated_tags/run.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-3}
build=${PVL_BUILD_DIR:-$root/build}

source "$root/bench/timing.sh"
install_missing convert:imagemagick tiffcp:libtiff-tools
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" -j "${PVL_JOBS:-3}" --target pvlcli qlpvl tiff_repeated_tags_make >/dev/null

im=$(image_magick)
scratch_work

# measure OUT CMD ...: "seconds peak-MB" over $runs runs of the command,
# which writes OUT: the best wall time, the highest peak resident memory.
measure() {
  local out=$1 best="" peak=0
  shift
  for _ in $(seq "$runs"); do
    rm -f "$out"
    local t0 t1
    t0=$(date +%s.%N)
    /usr/bin/time -f %M -o "$work/rss" "$@" >/dev/null 2>&1 || true
    t1=$(date +%s.%N)
    best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; if ($3=="" || d<$3) print d; else print $3}')
    peak=$(awk -v p="$peak" '{print ($1 > p ? $1 : p)}' "$work/rss")
  done
  echo "$best $peak"
}

pages() { tiffinfo "$1" 2>/dev/null | grep -c 'Image Width' || true; }
profiles() { tiffinfo "$1" 2>/dev/null | grep -c 'ICC Profile' || true; }
kb() { if [ -f "$1" ]; then awk -v s="$(stat -c %s "$1")" 'BEGIN {printf "%.1f", s / 1000}'; else echo -; fi; }

printf '%-24s %10s  %-20s %9s %9s %12s %6s %9s\n' file "source KB" tool seconds "peak MB" "written KB" pages profiles
for kind in plain exif description shared profile; do
  src=$work/$kind.tif
  "$build/bin/tiff_repeated_tags_make" "$kind" "$src"
  case $kind in
    plain) label="(a) plain" ;;
    exif) label="(b) 300 EXIF pointers" ;;
    description) label="(c) 2000 descriptions" ;;
    shared) label="(d) 3000 shared values" ;;
    profile) label="(e) 6 pages, 1 profile" ;;
  esac
  row() {
    local tool=$1 out=$2
    shift 2
    read -r seconds rss < <(measure "$out" "$@")
    printf '%-24s %10s  %-20s %9.3f %9.1f %12s %6s %9s\n' "$label" "$(kb "$src")" "$tool" "$seconds" \
      "$(echo "$rss" | awk '{print $1 / 1024}')" "$(kb "$out")" "$(pages "$out")" "$(profiles "$out")"
  }
  row "pvlcli -rr" "$work/pvl.tif" "$build/bin/pvlcli" "$src" "$work/pvl.tif" -rr
  row "tiffcp" "$work/tc.tif" tiffcp "$src" "$work/tc.tif"
  row "convert -rotate 90" "$work/im.tif" "$im" "$src" -rotate 90 "$work/im.tif"
  rm -f "$src" "$work"/pvl.tif "$work"/tc.tif "$work"/im.tif
done
