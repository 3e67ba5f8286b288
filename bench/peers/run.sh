#!/usr/bin/env bash
# pvlcli beside well-known tools on their own tasks, in one run: each row
# runs our command and the peer's in turn (the order alternates by round),
# for several rounds, and reports the median wall times, their ratio and
# the peak resident memory of each (from /usr/bin/time -v). The peers run
# single-threaded (VIPS_CONCURRENCY=1, ImageMagick's -limit thread 1), as
# pvlcli does. The inputs are made here, in a private work folder.
#   bench/peers/run.sh [rounds] [rows]   (default 5 rounds, every row)
# rows is an extended regular expression that picks rows by their task text,
# any case: bench/peers/run.sh 7 'lossless turn'.
# PVL_BUILD_DIR picks the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
rounds=${1:-5}
rows=${2:-}
build=${PVL_BUILD_DIR:-$root/build}

"$root/scripts/setup.sh" >/dev/null
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pvlcli qlpvl pvlreg nsfdxl >/dev/null
bin=$build/bin

# ImageMagick proper: another program named convert may come first in PATH.
im=/usr/bin/convert
[ -x "$im" ] || im=$(command -v convert)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$work/out" "$work/data"
export TMPDIR=$work/tmp
export VIPS_CONCURRENCY=1
export PICTAVEL_REGISTRY_DIR=$work/registry
export PICTAVEL_NOTES_INI=$work/notes.ini
printf '[Notes]\nDirectory=%s\n' "$work/data" >"$PICTAVEL_NOTES_INI"
"$bin/pvlreg" add 'HKCU\Software\Quenlor\Pictavel' >/dev/null

echo "making the inputs in $work ..." >&2
in=$work/in
mkdir -p "$in"
# Photograph-like pictures: smooth gradients with fine noise.
"$im" -limit thread 1 -seed 42 -size 600x400 plasma:fractal -resize 6000x4000 -attenuate 0.3 +noise Gaussian \
  -quality 90 \
  "$in/photo.jpg"
djpeg -bmp -outfile "$in/photo.bmp" "$in/photo.jpg"
"$im" -limit thread 1 "$in/photo.jpg" "$in/photo.png"
"$im" -limit thread 1 -seed 7 -size 500x500 plasma:fractal -resize 5000x5000 -attenuate 0.3 +noise Gaussian -alpha off \
  -type TrueColor -depth 8 -compress none "$in/big.tif"
# A 3 x 3 integer sharpening mask for vips conv.
printf '3 3 8 0\n-1 -1 -1\n-1 16 -1\n-1 -1 -1\n' >"$in/sharpen.mat"
# A DXL document whose rich-text picture holds 20 MB of Base64.
head -c 15400000 /dev/urandom | base64 -w 76 >"$in/picture.b64"
{
  printf "<?xml version='1.0' encoding='utf-8'?>\n<database xmlns='http://www.lotus.com/dxl' version='1.01'>\n"
  printf "<document form='Memo'>\n<item name='Body'><richtext>\n<pardef id='1'/>\n"
  printf "<par def='1'><picture height='3000px' width='4000px'><jpeg>\n"
  cat "$in/picture.b64"
  printf "</jpeg></picture></par></richtext></item>\n</document>\n</database>\n"
} >"$in/doc.dxl"
cat >"$work/peer-resize-conv.sh" <<SH
vips resize "$in/big.tif" "$work/out/peer-mid.v" 0.9 && vips conv "$work/out/peer-mid.v" "$work/out/peer.tif" "$in/sharpen.mat" --precision integer
SH
cat >"$work/peer-dxl.sh" <<SH
xmllint --stream --huge --noout "$in/doc.dxl" && base64 -d "$in/picture.b64" >/dev/null
SH
cat >"$work/ours-dxl.sh" <<SH
set -e
db=run-\$\$-\$RANDOM.nsf
"$bin/nsfdxl" create "\$db" Bench >/dev/null
"$bin/nsfdxl" import "\$db" "$in/doc.dxl" >/dev/null
SH

# The rows: name, our command, the peer's command, the ratio the peer sets
# and, where one is set, the most our peak resident memory may reach (MB).
names=() ours=() peers=() goals=() peaks=()
row() {
  if [ -n "$rows" ] && ! grep -qiE -- "$rows" <<<"$1"; then return 0; fi
  names+=("$1"); ours+=("$2"); peers+=("$3"); goals+=("$4"); peaks+=("${5:--}")
}
p="$bin/pvlcli"
o=$work/out
row "5000x5000 TIFF: RESIZE:4500,4500;SHARPEN:50 | vips resize 0.9 + vips conv" \
  "$p $in/big.tif $o/ours.tif RESIZE:4500,4500;SHARPEN:50" "sh $work/peer-resize-conv.sh" 1.0
row "24 MP JPEG -> 800x533, default resize | vipsthumbnail" \
  "$p $in/photo.jpg $o/ours.jpg RESIZE:800,533" "vipsthumbnail $in/photo.jpg -s 800x533 -o $o/peer.jpg" 1.0
row "24 MP JPEG -> 800x533, SETRESIZEMETHOD:7 | vipsthumbnail" \
  "$p $in/photo.jpg $o/ours.jpg RESIZE:800,533;SETRESIZEMETHOD:7" \
  "vipsthumbnail $in/photo.jpg -s 800x533 -o $o/peer.jpg" 1.0
row "JPEG -> BMP (-convert:2) | djpeg -bmp" \
  "$p $in/photo.jpg $o/ours.bmp -convert:2" "djpeg -bmp -outfile $o/peer.bmp $in/photo.jpg" 1.1
row "BMP -> JPEG (-convert:0) | cjpeg -quality 75" \
  "$p $in/photo.bmp $o/ours.jpg -convert:0" "cjpeg -quality 75 -outfile $o/peer.jpg $in/photo.bmp" 1.1
row "PNG -> BMP (-convert:2) | ImageMagick convert" \
  "$p $in/photo.png $o/ours.bmp -convert:2" "$im -limit thread 1 $in/photo.png $o/peer.bmp" -
row "lossless turn (-rr) | jpegtran -rotate 90 -copy all" \
  "$p $in/photo.jpg $o/ours.jpg -rr" "jpegtran -rotate 90 -copy all -outfile $o/peer.jpg $in/photo.jpg" 1.05
row "DXL import, 20 MB picture | xmllint --stream + base64 -d" \
  "bash $work/ours-dxl.sh" "sh $work/peer-dxl.sh" 1.2 40

# One timed run: wall microseconds and peak resident kilobytes.
measure() {
  rm -f "$o"/ours.* "$o"/peer.* "$o"/peer-mid.*
  local t0 t1 rss
  t0=$(date +%s%N)
  if ! (cd "$work/data" && /usr/bin/time -v -o "$work/time.txt" $1 >"$work/cmd.log" 2>&1); then
    echo "failed: $1" >&2
    cat "$work/cmd.log" >&2
    exit 1
  fi
  t1=$(date +%s%N)
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  echo "$(((t1 - t0) / 1000)) $rss"
}

declare -A times rss
for ((r = 1; r <= rounds; r++)); do
  echo "round $r of $rounds ..." >&2
  for i in "${!names[@]}"; do
    if ((r % 2)); then order="ours peers"; else order="peers ours"; fi
    for side in $order; do
      if [ "$side" = ours ]; then cmd=${ours[$i]}; else cmd=${peers[$i]}; fi
      read -r us kb < <(measure "$cmd")
      times[$i,$side]+="$us "
      rss[$i,$side]+="$kb "
    done
  done
done

median() { tr ' ' '\n' | grep . | sort -n | awk '{v[NR]=$1} END {print (NR%2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }
maxof() { tr ' ' '\n' | grep . | sort -n | tail -1; }

printf '\n%d rounds, medians; peers single-threaded\n\n' "$rounds"
printf '| task | peer | ours s | peer s | ours / peer | goal | peak RSS ours / peer MB |\n'
printf '|---|---|---|---|---|---|---|\n'
for i in "${!names[@]}"; do
  task=${names[$i]%% | *}
  peer=${names[$i]#* | }
  to=$(echo "${times[$i,ours]}" | median)
  tp=$(echo "${times[$i,peers]}" | median)
  mo=$(echo "${rss[$i,ours]}" | maxof)
  mp=$(echo "${rss[$i,peers]}" | maxof)
  awk -v task="$task" -v peer="$peer" -v to="$to" -v tp="$tp" -v mo="$mo" -v mp="$mp" -v goal="${goals[$i]}" \
    -v peak="${peaks[$i]}" 'BEGIN {
    ratio = to / tp
    verdict = goal == "-" ? "-" : sprintf("<= %s %s", goal, ratio <= goal + 0.0005 ? "met" : "NOT met")
    if (peak != "-") verdict = verdict sprintf(", peak <= %s MB %s", peak, mo / 1024 <= peak ? "met" : "NOT met")
    printf "| %s | %s | %.3f | %.3f | %.2f | %s | %.0f / %.0f |\n", task, peer, to / 1e6, tp / 1e6, ratio, verdict, mo / 1024, mp / 1024
  }'
done
