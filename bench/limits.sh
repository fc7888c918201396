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
[ -x "$ours" ] || { echo "build rastiva-convert first (cmake --build $build)"; exit 2; }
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
python3 - "$work/hostile" <<'PY'
import os, struct, sys, zlib
out = sys.argv[1]; os.makedirs(out)
def put(name, data): open(os.path.join(out, name), 'wb').write(data)
def rle_bmp(w, h):
    rle = b'\x01\x01\x00\x01'
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 8, 1, len(rle), 2835, 2835, 2, 0)
    off = 14 + 40 + 8
    return b'BM' + struct.pack('<IHHI', off + len(rle), 0, 0, off) + info + bytes(4) + b'\xff\xff\xff\x00' + rle
def gif(sw, sh, x=0, y=0):
    return (b'GIF89a' + struct.pack('<HHBBB', sw, sh, 0x80, 0, 0) + bytes(3) + b'\xff\xff\xff' + b',' +
            struct.pack('<HHHHB', x, y, 1, 1, 0) + b'\x02\x02\x44\x01\x00;')
def chunk(t, d): return struct.pack('>I', len(d)) + t + d + struct.pack('>I', zlib.crc32(t + d))
def png(w, h, idat):
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', idat) + chunk(b'IEND', b''))
def seg(m, d): return b'\xff' + bytes([m]) + struct.pack('>H', len(d) + 2) + d
def progressive(w, h, scans, dc):
    j = b'\xff\xd8' + seg(0xdb, b'\x00' + b'\x01' * 64) + seg(0xc2, struct.pack('>BHHB', 8, h, w, 1) + b'\x01\x11\x00')
    j += seg(0xc4, b'\x00\x01' + bytes(15) + b'\x00') + seg(0xc4, b'\x10\x01' + bytes(15) + b'\xe0')
    j += seg(0xda, b'\x01\x01\x00\x00\x00\x00') + bytes(dc)
    for k in range(1, scans):
        b = (k - 1) % 63 + 1
        j += seg(0xda, b'\x01\x01\x00' + bytes([b, b, 0])) + bytes(4)
    return j + b'\xff\xd9'
put('rle-1x16777216.bmp', rle_bmp(1, 16777216))
put('rle-2x67108864.bmp', rle_bmp(2, 67108864))
put('rle-13000x13000.bmp', rle_bmp(13000, 13000))
put('rle-16384x16384.bmp', rle_bmp(16384, 16384))
put('gif-screen-13000x13000.gif', gif(13000, 13000))
put('gif-screen-16384x16384.gif', gif(16384, 16384))
put('gif-grown-to-16001x16001.gif', gif(2, 2, 16000, 16000))
put('png-header-16384x16384.png', png(16384, 16384, b''))
put('png-100k-for-13000x13000.png', png(13000, 13000, zlib.compress(bytes(95000 * 1032))[:100000]))
put('jpeg-progressive-16384x16384.jpg', progressive(16384, 16384, 10, 1000))
put('jpeg-990-scans-4096x4096.jpg', progressive(4096, 4096, 990, 4096 * 4096 // 512))
put('jpeg-20000-scans.jpg', progressive(64, 64, 20000, 8))
PY
head -c 402 "$work/photo.jpg" > "$work/hostile/jpeg-truncated-402-bytes.jpg"
mkfifo "$work/hostile/fifo.png"
for file in "$work/hostile"/*; do
  measure "$(basename "$file") -> BMP" 10 $((2048 * 1024)) --to BMP "$file"
done

echo
[ "$failures" -eq 0 ] && echo "every conversion within its bound" || echo "$failures over their bound"
