#!/usr/bin/env bash
# Time and peak memory of single conversions against their bounds:
#  - a photo-like JPEG of about 100 megapixels (or the size given) to every
#    target, each within 2 x the decoded image (4 bytes a pixel) + 16 MB;
#  - small hostile files (a few bytes to a few kilobytes that declare huge
#    images or endless work): each within 10 s and 2 GB at the default limit.
#
# Usage: bench/limits.sh [build-folder] [WIDTHxHEIGHT] [targets...]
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

work="$(mktemp -d /tmp/rastiva-limits.XXXXXX)"
trap 'rm -rf "$work"' EXIT
width="${size%x*}"
height="${size#*x}"
pixels=$((width * height))
bound_kb=$(( (2 * 4 * pixels) / 1024 + 16 * 1024 ))

# A plasma made small and enlarged, with noise: photo-like, and quick to make.
echo "making a ${size} photo-like JPEG ..."
$IM -seed 5 -size "$((width / 8))x$((height / 8))" plasma:fractal -blur 0x1 -resize "${size}!" \
    -attenuate 0.3 +noise Gaussian -depth 8 "$work/photo.ppm"
cjpeg -quality 90 "$work/photo.ppm" > "$work/photo.jpg"
rm "$work/photo.ppm"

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

echo
echo "one ${size} photo ($((pixels / 1000000)) megapixels): bound $((bound_kb / 1024)) MB"
for target in "${targets[@]}"; do
  measure "JPEG -> $target" 600 "$bound_kb" --to "$target" "$work/photo.jpg"
done

echo
echo "hostile files at the default pixel limit: bound 10 s and 2048 MB each"
mkdir "$work/hostile"
"$PWD/$build/bin/rastiva_hostile_files" "$work/hostile"
head -c 402 "$work/photo.jpg" > "$work/hostile/jpeg-truncated-402-bytes.jpg"
mkfifo "$work/hostile/fifo.png"
for file in "$work/hostile"/*; do
  measure "$(basename "$file") -> BMP" 10 $((2048 * 1024)) --to BMP "$file"
done

echo
[ "$failures" -eq 0 ] && echo "every conversion within its bound" || echo "$failures over their bound"
