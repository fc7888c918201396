#!/usr/bin/env bash
# Time and peak memory of single conversions against their bounds:
#  - ratios: a photo-like image of RATIO_SIZE (3000x2000) converted by us and,
#    in the same run and interleaved, by the raw codec (djpeg, cjpeg,
#    pngtopnm) and by libvips, ImageMagick and GraphicsMagick, best of RUNS
#    (3) each, against the bound of each pair;
#  - batch: 12 such photos with -j 1 and -j 2 (outputs byte-identical);
#  - peak memory of that photo to every target, within 2 x the decoded image
#    (4 bytes a pixel) + 16 MB;
#  - with REFERENCE=path/to/another/rastiva-convert: every output of ours
#    compared byte for byte with that build's (a change that must not alter
#    results is checked by building the commit before it);
#  - a photo-like JPEG of about 100 megapixels (or the size given; "none"
#    skips it) to every target, within the same memory bound;
#  - small hostile files (a few bytes to 100 KB that declare huge images or
#    endless work, metafiles and JPEG 2000 among them): each within 10 s and
#    2 GB at the default limit, and a picture at the limit written as JP2.
# SECTIONS (default "ratios batch memory large hostile") picks the parts.
#
# Usage: bench/limits.sh [build-folder] [WIDTHxHEIGHT|none] [targets...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
size="${2:-12288x8192}"
shift $(( $# > 2 ? 2 : $# ))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(PNG BMP JPG GIF TGA TIF PCX PPM ICO WBMP WMF EMF)
ours="$PWD/$build/bin/rastiva-convert"
[ -x "$ours" ] && [ -x "$build/bin/rastiva_hostile_files" ] ||
  { echo "build rastiva-convert and rastiva_hostile_files first (cmake --build $build)"; exit 2; }
IM=convert-im6.q16
sections="${SECTIONS:-ratios batch memory large hostile}"
ratio_size="${RATIO_SIZE:-3000x2000}"
runs="${RUNS:-3}"
reference="${REFERENCE:-}"
wants() { [[ " $sections " == *" $1 "* ]]; }

work="$(mktemp -d /tmp/rastiva-limits.XXXXXX)"
trap 'rm -rf "$work"' EXIT
if [ "$size" != none ]; then
  width="${size%x*}"
  height="${size#*x}"
  pixels=$((width * height))
  bound_kb=$(( (2 * 4 * pixels) / 1024 + 16 * 1024 ))
fi

failures=0
# measure NAME LIMIT_SECONDS LIMIT_KB ARGS...: one conversion with its time and peak memory.
measure() {
  local name="$1" seconds_limit="$2" kb_limit="$3"
  shift 3
  rm -rf "$work/out"
  local status=0
  /usr/bin/time -f "%e %M" -o "$work/time" "$ours" --out "$work/out" "$@" > "$work/log" 2>&1 || status=$?
  read -r seconds kb < <(tail -1 "$work/time")
  local verdict=ok
  if awk -v s="$seconds" -v l="$seconds_limit" 'BEGIN { exit !(s > l) }' || [ "$kb" -gt "$kb_limit" ]; then
    verdict=OVER
    failures=$((failures + 1))
  fi
  printf '%-34s %6s s %8s MB (bound %6s MB) exit %d  %s\n' "$name" "$seconds" "$((kb / 1024))" \
    "$((kb_limit / 1024))" "$status" "$verdict"
}

source bench/limits-ratios.sh

if wants large && [ "$size" != none ]; then
  # A plasma made small and enlarged, with noise: photo-like, and quick to
  # make. ImageMagick's resource policy refuses pictures this large, so
  # libvips enlarges it and adds the noise.
  echo "making a ${size} photo-like JPEG ..."
  $IM -seed 5 -size "$((width / 8))x$((height / 8))" plasma:fractal -blur 0x1 -depth 8 "$work/small.ppm"
  vips resize "$work/small.ppm" "$work/big.v" 8 --kernel linear
  vips gaussnoise "$work/noise.v" "$width" "$height" --sigma 6 --mean 0
  vips bandjoin "$work/noise.v $work/noise.v $work/noise.v" "$work/noise3.v"
  vips add "$work/big.v" "$work/noise3.v" "$work/sum.v"
  vips cast "$work/sum.v" "$work/photo.ppm" uchar
  cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"
  rm "$work"/*.v "$work/photo.ppm" "$work/small.ppm"
  echo
  echo "one ${size} photo ($((pixels / 1000000)) megapixels): bound $((bound_kb / 1024)) MB"
  for target in "${targets[@]}"; do
    measure "JPEG -> $target" 600 "$bound_kb" --to "$target" "$work/photo.jpg"
  done
fi

if wants hostile; then
  echo
  echo "hostile files at the default pixel limit: bound 10 s and 2048 MB each"
  mkdir "$work/hostile"
  "$PWD/$build/bin/rastiva_hostile_files" "$work/hostile"
  jpeg="$work/photo.jpg"
  [ -f "$jpeg" ] || jpeg="$work/ratio/photo.jpg"
  [ -f "$jpeg" ] || { $IM -size 640x480 plasma:fractal "$work/small.ppm" && cjpeg "$work/small.ppm" > "$work/small.jpg"; jpeg="$work/small.jpg"; }
  head -c 402 "$jpeg" > "$work/hostile/jpeg-truncated-402-bytes.jpg"
  mkfifo "$work/hostile/fifo.png"
  for file in "$work/hostile"/*; do
    measure "$(basename "$file") -> BMP" 10 $((2048 * 1024)) --to BMP "$file"
  done
  # A picture at the limit as a JPEG 2000 target.
  measure "rle-13000x13000.bmp -> JP2" 10 $((2048 * 1024)) --to JP2 "$work/hostile/rle-13000x13000.bmp"
fi

echo
[ "$failures" -eq 0 ] && echo "every conversion within its bound" || echo "$failures over their bound"
