#!/usr/bin/env bash
# End-to-end speed of the console program on a 24-megapixel JPEG: decode,
# resize to 800x533, encode. Compared in the same run with ImageMagick's
# `convert -resize` (same filter) and libvips' `vipsthumbnail`, which are
# installed here only for this benchmark.
#   bench/pvlcli/run.sh [runs]
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
runs=${1:-5}
build=${PVL_BUILD_DIR:-$root/build}

source "$root/bench/timing.sh"
install_missing convert:imagemagick vipsthumbnail:libvips-tools

"$root/scripts/setup.sh" >/dev/null
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pvlcli qlpvl >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$work/source.jpg
# A photograph-like 6000x4000 picture: smooth gradients with fine noise.
convert -size 6000x4000 plasma:fractal -attenuate 0.3 +noise Gaussian -quality 90 "$src"

# The box filter is the resize's default; SETRESIZEMETHOD selects the cubic B-spline.
t_box=$(best "$build/bin/pvlcli" "$src" "$work/pvl_box.jpg" "RESIZE:800,533")
t_spline=$(best "$build/bin/pvlcli" "$src" "$work/pvl_spline.jpg" "RESIZE:800,533;SETRESIZEMETHOD:7")
t_im_box=$(best convert "$src" -filter Box -resize 800x533 -quality 75 "$work/im_box.jpg")
t_im_spline=$(best convert "$src" -filter Spline -resize 800x533 -quality 75 "$work/im_spline.jpg")
t_vips=$(best vipsthumbnail "$src" -s 800x533 -o "$work/vips.jpg")

printf '%-34s %8s %10s\n' "24 MP JPEG -> 800x533 JPEG" "seconds" "vs pvlcli"
row() { printf '%-34s %8.3f %10.2f\n' "$1" "$2" "$(echo "$2 $3" | awk '{print $1/$2}')"; }
row "pvlcli RESIZE (box)" "$t_box" "$t_box"
row "convert -filter Box -resize" "$t_im_box" "$t_box"
row "pvlcli RESIZE (B-spline)" "$t_spline" "$t_spline"
row "convert -filter Spline -resize" "$t_im_spline" "$t_spline"
row "vipsthumbnail (shrink-on-load)" "$t_vips" "$t_box"
