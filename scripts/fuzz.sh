#!/usr/bin/env bash
# Builds the readers' libFuzzer targets with clang, makes their seed corpora
# and runs each target in turn for a while.
# Usage: scripts/fuzz.sh [seconds-per-target] [build-folder]
#
# Every fuzz/fuzz_<format>.cpp is one target; <format> names the seeds made for
# it (ImageMagick's format name) and the files of the shared reference corpus
# (../shared/testdata, when it is there) added to its working corpus.
# Anything a target finds (crash, leak, timeout, out-of-memory) is kept in
# fuzz/findings/<format>/ and makes the script exit with status 1.
#
# Environment: FUZZ_BUILD_JOBS (build parallelism, default: every core),
# FUZZ_MAX_LEN (65536), FUZZ_TIMEOUT (10 s per input), FUZZ_RSS_MB (2048),
# FUZZ_CMAKE_ARGS (more arguments for configuring the fuzz build), FUZZ_ONLY
# (the formats to run, e.g. "ild ini"; default: every target).
set -uo pipefail
export LC_ALL=C
cd "$(dirname "$0")/.."
root="$PWD"

seconds="${1:-60}"
build="${2:-build-fuzz}"
max_len="${FUZZ_MAX_LEN:-65536}"
timeout="${FUZZ_TIMEOUT:-10}"
rss_mb="${FUZZ_RSS_MB:-2048}"
findings="$root/fuzz/findings"
testdata="$root/../shared/testdata"

set -e
bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTIVA_FUZZ=ON ${FUZZ_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" --target rastiva_fuzzers rastiva-convert -j "${FUZZ_BUILD_JOBS:-$(nproc)}"
set +e
build="$(cd "$build" && pwd)"

# ---------------------------------------------------------------- seed corpora

IM=convert-im6.q16
command -v "$IM" >/dev/null || IM=""

# im FORMAT:FILE ARGS...: one seed from ImageMagick's built-in rose picture,
# kept tiny so that the fuzzer's mutations reach every part of it.
im()
{
    local out="$1"; shift
    [ -n "$IM" ] && "$IM" rose: -resize 16x12 "$@" "$out" 2>/dev/null
}

# Files ImageMagick does not write: BMP run-length coding at 4 bits and
# top-down rows, a 16-bit BMP with its masks after a 40-byte header.
bmp_by_hand()
{
    command -v python3 >/dev/null || return 0
    python3 - "$1" <<'EOF'
import os, struct, sys
def bmp(name, w, h, bits, comp, table, data, colors=0):
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, len(data), 2835, 2835, colors, 0)
    offset = 14 + len(info) + len(table)
    with open(os.path.join(sys.argv[1], name), 'wb') as f:
        f.write(b'BM' + struct.pack('<IHHI', offset + len(data), 0, 0, offset) + info + table + data)
pal16 = b''.join(bytes((i * 16, 255 - i * 16, i * 37 & 255, 0)) for i in range(16))
# 8 x 4: a run, an absolute run, a delta, ends of line and of bitmap.
rle4 = bytes([8, 0x12, 0, 0, 0, 4, 0x34, 0x56, 0, 2, 1, 1, 3, 0x78, 0, 0, 3, 0x9a, 0, 1])
bmp('rle4.bmp', 8, 4, 4, 2, pal16, rle4, 16)
rows = b''.join(bytes(range(y * 9, y * 9 + 9)) + b'\0\0\0' for y in range(2))
bmp('topdown.bmp', 3, -2, 24, 0, b'', rows)
masks = struct.pack('<III', 0xF800, 0x07E0, 0x001F)
bmp('bitfields565.bmp', 2, 2, 16, 3, masks, bytes(range(8)))
EOF
}

# Autodesk, Dr. Halo (with a palette file beside it, which a fuzz input never
# has) and Arts & Letters files, which ImageMagick does not write: a 16 x 12
# pattern with runs, built by hand.
# Small metafiles with the records a drawing uses: pens, brushes (solid,
# hatched), shapes, polygons, text, clipping, mapping modes and a bitmap.
metafiles_by_hand()
{
    command -v python3 >/dev/null || return 0
    python3 - "$1" "$2" <<'EOF'
import os, struct, sys
fmt, out = sys.argv[1], sys.argv[2]
def write(name, data):
    open(os.path.join(out, name), 'wb').write(data)
dib = struct.pack('<IiiHHIIiiII', 40, 4, 2, 1, 24, 0, 24, 0, 0, 0, 0) + bytes(range(24))
if fmt == 'wmf':
    def rec(fn, words=(), tail=b''):
        body = b''.join(struct.pack('<H', w & 0xFFFF) for w in words) + tail
        return struct.pack('<IH', 3 + len(body) // 2, fn) + body
    def wmf(records, placeable=True):
        body = b''.join(records) + rec(0)
        head = struct.pack('<HHHIHIH', 1, 9, 0x300, (18 + len(body)) // 2, 4, 64, 0)
        if not placeable:
            return head + body
        words = [0xCDD7, 0x9AC6, 0, 0, 0, 400, 300, 96, 0, 0]
        check = 0
        for w in words:
            check ^= w
        return b''.join(struct.pack('<H', w) for w in words) + struct.pack('<H', check) + head + body
    face = b'Arial'.ljust(32, b'\0')
    drawing = [rec(0x0103, [8]), rec(0x020B, [0, 0]), rec(0x020C, [300, 400]),
               rec(0x02FA, [0, 3, 0, 0x00FF, 0]), rec(0x012D, [0]),
               rec(0x02FC, [2, 0x8000, 0, 3]), rec(0x012D, [1]),
               rec(0x041B, [100, 120, 10, 10]), rec(0x0418, [200, 390, 110, 200]),
               rec(0x0324, [3, 10, 290, 200, 150, 390, 290]),
               rec(0x0817, [50, 50, 10, 10, 200, 200, 20, 20]),
               rec(0x0416, [280, 380, 20, 20]),
               rec(0x02FB, [-24, 0, 0, 0, 700, 0, 0, 0, 0], face), rec(0x012D, [2]),
               rec(0x0521, [5], b'Hello\0' + struct.pack('<hh', 250, 40)),
               rec(0x0F43, [0x0020, 0xCC, 0, 2, 4, 0, 0, 40, 80, 220, 300], dib)]
    write('shapes.wmf', wmf(drawing))
    write('plain.wmf', wmf(drawing, placeable=False))
else:
    def rec(kind, values=(), tail=b''):
        body = b''.join(struct.pack('<i' if v < 0x80000000 else '<I', v) for v in values) + tail
        return struct.pack('<II', kind, 8 + len(body)) + body
    def emf(records):
        body = b''.join(records) + rec(14, [0, 16, 20])
        head = struct.pack('<II4i4iIIIIHHIIIiiii', 1, 88, 0, 0, 399, 299, 0, 0, 10583, 7938, 0x464D4520,
                           0x10000, 88 + len(body), len(records) + 2, 4, 0, 0, 0, 0, 1920, 1080, 508, 286)
        return head + body
    stretch = rec(81, [0, 0, 40, 20, 300, 220, 0, 0, 4, 2, 80, 40, 120, 24, 0, 0xCC0020, 80, 40], dib)
    text = 'Hello'.encode('utf-16-le') + b'\0\0'
    drawing = [rec(17, [8]), rec(9, [400, 300]), rec(11, [400, 300]),
               rec(38, [1, 0, 3, 0, 0x0000FF]), rec(37, [1]),
               rec(39, [2, 2, 0x00FF00, 3]), rec(37, [2]),
               rec(43, [10, 10, 120, 100]), rec(42, [200, 110, 390, 200]),
               rec(86, [0, 0, 400, 300, 3], struct.pack('<6h', 10, 290, 200, 150, 390, 290)),
               rec(30, [20, 20, 380, 280]),
               rec(84, [0, 0, 400, 300, 1, 0, 0, 250, 40, 5, 76, 0, 0, 0, 0, 0, 0], text), stretch]
    write('shapes.emf', emf(drawing))
EOF
}

halo_autodesk_ged_by_hand()
{
    command -v python3 >/dev/null || return 0
    python3 - "$1" "$2" <<'EOF'
import os, struct, sys
fmt, out = sys.argv[1], sys.argv[2]
w, h = 16, 12
rows = [bytes((x // 4 * 40 + y * 3) & 255 if x < 12 else 200 for x in range(w)) for y in range(h)]
def write(name, data):
    open(os.path.join(out, name), 'wb').write(data)
def cut_row(row):
    packed = bytes([12]) + row[:12] + bytes([0x80 | 4, row[12]])
    return struct.pack('<H', len(packed) + 1) + packed + b'\0'
if fmt == 'cel':
    pal = bytes((i * 5 + c * 17) % 64 for i in range(256) for c in range(3))
    head = struct.pack('<HHHHHBBI', 0x9119, w, h, 0, 0, 8, 0, w * h).ljust(32, b'\0')
    write('animator.cel', head + pal + b''.join(rows))
elif fmt == 'cut':
    write('halo.cut', struct.pack('<HHH', w, h, 0) + b''.join(cut_row(r) for r in rows))
elif fmt == 'ged':
    def ged(name, bits, comp, table, pixels):
        info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, bits, comp, len(pixels), 0, 0, 0, 0)
        head = b'A&L-Seed'.ljust(50, b'\0') + struct.pack('<HH', 133, 95) + bytes([5]) + b'thumb'
        write(name, head + struct.pack('<HI', 81, 0) + info + table + pixels)
    grey = b''.join(bytes((i, i, i, 0)) for i in range(256))
    ged('pal8.ged', 8, 0, grey, b''.join(reversed(rows)))
    rle8 = b''.join(bytes([12]) + r[:1] + bytes([0, 3]) + r[12:15] + b'\0' + bytes([1, r[15]]) + b'\0\0'
                    for r in reversed(rows)) + b'\0\1'
    ged('rle8.ged', 8, 1, grey, rle8)
    ged('rgb24.ged', 24, 0, b'', b''.join(bytes(v for p in r for v in (p, 255 - p, p // 2)) for r in rows))
EOF
}

# Our own files: image lists (rows of every state, with and without a
# format, a long and a UTF-8 name, a short tail) and settings files (every
# section the program writes, numbers in each notation it reads, comments,
# blank and broken lines).
own_files_by_hand()
{
    command -v python3 >/dev/null || return 0
    python3 - "$1" "$2" <<'EOF'
import os, sys
fmt, out = sys.argv[1], sys.argv[2]
if fmt == 'ild':
    def row(state, name, code):
        name = name.encode()[:255]
        return bytes([state, len(name)]) + name + bytes(255 - len(name)) + bytes([code])
    rows = [row(35, 'photos/a.jpg', 6), row(31, 'b.png', 2), row(19, 'scans/c d.tif', 255),
            row(36, 'é/ü.bmp', 14), row(35, 'x' * 255, 48)]
    open(os.path.join(out, 'list.ild'), 'wb').write(b''.join(rows))
    open(os.path.join(out, 'tail.ild'), 'wb').write(rows[0] + rows[1][:100])
else:
    text = '\n'.join([
        '[Settings]', 'SameDirectory=0', 'Path=/tmp/out/', 'Count=3',
        '[JPEGOptions]', 'CompressionQuality=$4B', 'ProgressiveEncoding=1', 'Ext=0x0F', 'Smoothing=-7',
        '[GIFOptions]', 'IsTransparent=true', 'BackColor=-2147483643', '; a comment', '',
        '[PNGOptions]', 'CompressionLevel=  9', 'InterlaceMethod=1', 'UseCustomColor=0',
        '[pngoptions]', 'compressionlevel=2',
        '[GlobalOptions]', 'MaxPixels=178956970', 'ExistingFiles=2', 'broken line without equals',
        '[TGAOptions]', 'PixelFormat=99999999999', '[PPMOptions]', 'Mode=1', '[Unclosed', ''])
    open(os.path.join(out, 'options.ini'), 'w').write(text)
    open(os.path.join(out, 'crlf.ini'), 'wb').write(text.replace('\n', '\r\n').encode())
EOF
}

make_seeds()
{
    local format="$1" dir="$2"
    case "$format" in
    ild|ini)
        own_files_by_hand "$format" "$dir"
        ;;
    bmp)
        im "BMP3:$dir/rgb24.bmp"
        im "BMP3:$dir/pal8.bmp" -colors 200 -compress None
        im "BMP3:$dir/pal4.bmp" -colors 16
        im "BMP3:$dir/mono.bmp" -monochrome
        im "BMP3:$dir/rle8.bmp" -colors 200 -compress RLE
        im "BMP:$dir/rgba32.bmp" -alpha set -channel A -evaluate set 50% +channel
        im "BMP:$dir/rgb565.bmp" -define bmp:subtype=RGB565
        im "BMP2:$dir/os2.bmp"
        im "BMP2:$dir/os2pal.bmp" -colors 16
        bmp_by_hand "$dir"
        ;;
    png)
        im "PNG24:$dir/rgb.png"
        im "PNG32:$dir/rgba.png" -alpha set -channel A -evaluate set 50% +channel -strip
        im "PNG8:$dir/pal.png" -strip
        im "PNG8:$dir/paltrns.png" -fuzz 20% -transparent "#e0d0c0" -strip
        im "PNG8:$dir/pal1.png" -colors 2 -strip
        im "PNG48:$dir/rgb16.png" -depth 16 -strip
        im "PNG64:$dir/rgba16.png" -alpha set -depth 16 -strip
        im "PNG:$dir/grey8.png" -colorspace Gray -strip
        im "PNG:$dir/grey16.png" -colorspace Gray -depth 16 -strip
        im "PNG:$dir/greyalpha.png" -colorspace Gray -alpha set -channel A -evaluate set 50% +channel \
            -define png:color-type=4 -strip
        im "PNG:$dir/mono.png" -monochrome -strip
        im "PNG24:$dir/adam7.png" -interlace PNG -strip
        im "PNG32:$dir/adam7rgba.png" -interlace PNG -alpha set -strip
        # Key colours (tRNS on grey and truecolour) and 2-bit grey come from netpbm.
        if [ -n "$IM" ] && command -v pnmtopng >/dev/null; then
            "$IM" -size 12x10 pattern:checkerboard -fill red -draw "point 1,1" ppm:- |
                pnmtopng -transparent =white >"$dir/rgbkey.png" 2>/dev/null
            "$IM" -size 12x10 pattern:checkerboard -fill red -draw "point 1,1" ppm:- |
                pnmtopng -transparent =white -interlace >"$dir/rgbkeyadam7.png" 2>/dev/null
            "$IM" -size 12x10 pattern:checkerboard pgm:- | pnmtopng -transparent =white >"$dir/greykey.png" 2>/dev/null
            "$IM" rose: -resize 16x12 pgm:- | pnmdepth 3 | pnmtopng >"$dir/grey2.png" 2>/dev/null
        fi
        ;;
    gif)
        im "GIF:$dir/still.gif"
        im "GIF:$dir/interlaced.gif" -interlace GIF
        im "GIF:$dir/transparent.gif" -fuzz 10% -transparent "#8b4c3a" -comment seed
        [ -n "$IM" ] && "$IM" \( rose: -resize 16x12 \) \( rose: -resize 8x6 -negate -repage +4+3 \) \
            -delay 10 -loop 0 "GIF:$dir/animation.gif" 2>/dev/null
        [ -n "$IM" ] && "$IM" -size 5x3 pattern:checkerboard "GIF:$dir/twocolour.gif" 2>/dev/null
        [ -n "$IM" ] && "$IM" -size 1x1 xc:red "GIF:$dir/onepixel.gif" 2>/dev/null
        ;;
    jpeg)
        im "JPEG:$dir/baseline.jpg" -quality 75
        im "JPEG:$dir/progressive.jpg" -interlace JPEG
        im "JPEG:$dir/grey.jpg" -colorspace Gray
        im "JPEG:$dir/cmyk.jpg" -colorspace CMYK
        im "JPEG:$dir/s444.jpg" -sampling-factor 1x1
        # Restart markers, arithmetic coding and a grey progressive scan script.
        if [ -n "$IM" ] && command -v cjpeg >/dev/null; then
            "$IM" rose: -resize 16x12 ppm:- | cjpeg -restart 1 -sample 2x2 >"$dir/restart.jpg" 2>/dev/null
            "$IM" rose: -resize 16x12 ppm:- | cjpeg -arithmetic >"$dir/arithmetic.jpg" 2>/dev/null
            "$IM" rose: -resize 16x12 ppm:- | cjpeg -optimize -progressive -grayscale \
                >"$dir/greyprogressive.jpg" 2>/dev/null
        fi
        ;;
    ico)
        im "ICO:$dir/multi.ico" -define icon:auto-resize=16,32
        im "ICO:$dir/rgba.ico" -alpha set -channel A -evaluate set 50% +channel
        im "ICO:$dir/pal8.ico" -colors 200
        im "ICO:$dir/pal4.ico" -colors 16
        im "ICO:$dir/pal1.ico" -colors 2
        # A PNG-coded 256 x 256 entry, which goes to the PNG reader.
        [ -n "$IM" ] && "$IM" -size 256x256 pattern:checkerboard "ICO:$dir/png256.ico" 2>/dev/null
        # icotool writes every bitmap depth with its AND mask, and several
        # images in one file.
        if command -v icotool >/dev/null && im "PNG32:$dir/icon-src.png" -colors 2; then
            icotool -c -b 1 -o "$dir/ico1.ico" "$dir/icon-src.png" 2>/dev/null
            im "PNG32:$dir/icon-src.png" -colors 15 -fuzz 10% -transparent "#e0d0c0"
            icotool -c -b 4 -o "$dir/ico4.ico" "$dir/icon-src.png" 2>/dev/null
            icotool -c -b 24 -o "$dir/ico24.ico" "$dir/icon-src.png" 2>/dev/null
            icotool -c -b 4 "$dir/icon-src.png" -b 32 "$dir/icon-src.png" -o "$dir/ico4-32.ico" 2>/dev/null
            rm -f "$dir/icon-src.png"
        fi
        # A cursor is an icon file of type 2.
        if [ -f "$dir/pal4.ico" ]; then
            cp "$dir/pal4.ico" "$dir/cursor.cur"
            printf '\002' | dd of="$dir/cursor.cur" bs=1 seek=2 conv=notrunc status=none
        fi
        ;;
    exif)
        # Camera tags as exiftool writes them: every orientation, a thumbnail,
        # XMP and a GPS block in JPEG, the same tags in TIFF and PNG.
        im "JPEG:$dir/plain.jpg"
        im "TIFF:$dir/plain.tif" -compress None
        im "PNG:$dir/plain.png"
        if command -v exiftool >/dev/null && [ -f "$dir/plain.jpg" ]; then
            im "JPEG:$dir/thumb.jpg" -resize 8x6
            for code in 1 2 3 4 5 6 7 8; do
                cp "$dir/plain.jpg" "$dir/orient$code.jpg"
                exiftool -q -overwrite_original -Orientation#=$code "$dir/orient$code.jpg"
            done
            exiftool -q -overwrite_original -Make=Canon -Model=EOS '-DateTimeOriginal=2024:05:06 07:08:09' \
                -GPSLatitude=48.85 -GPSLatitudeRef=N -XMP-dc:Title=Harbour "-ThumbnailImage<=$dir/thumb.jpg" \
                -Orientation#=6 "$dir/orient6.jpg"
            exiftool -q -overwrite_original -Make=Canon -Orientation#=8 -XMP-dc:Title=Harbour \
                "$dir/plain.tif" "$dir/plain.png"
            rm -f "$dir/thumb.jpg"
        fi 2>/dev/null
        ;;
    tif)
        # The layouts and compressions libtiff's tools write, from one base file.
        im "TIFF:$dir/base.tif" -compress None
        if [ -f "$dir/base.tif" ] && command -v tiffcp >/dev/null; then
            tiffcp -c lzw:2 "$dir/base.tif" "$dir/lzw.tif"
            tiffcp -c zip -t -w 16 -l 16 "$dir/base.tif" "$dir/tiled.tif"
            tiffcp -c jpeg -r 16 "$dir/base.tif" "$dir/jpeg.tif"
            tiffcp -p separate -c packbits "$dir/base.tif" "$dir/planar.tif"
        fi 2>/dev/null
        im "TIFF:$dir/grey16.tif" -colorspace Gray -depth 16
        im "TIFF:$dir/pal4.tif" -colors 16 -type Palette
        im "TIFF:$dir/g4.tif" -monochrome -compress Group4
        im "TIFF:$dir/cmyk.tif" -colorspace CMYK
        im "TIFF:$dir/lab.tif" -colorspace Lab
        im "TIFF:$dir/rgba.tif" -alpha set -channel A -evaluate set 50% +channel
        ;;
    eps)
        # A DOS EPS header in front of a little PostScript and a TIFF preview.
        im "TIFF:$dir/preview.tif" -compress LZW
        if [ -f "$dir/preview.tif" ] && command -v python3 >/dev/null; then
            python3 - "$dir" <<'EOF'
import os, struct, sys
ps = b"%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 16 12\nshowpage\n"
tiff = open(os.path.join(sys.argv[1], 'preview.tif'), 'rb').read()
header = struct.pack('<IIIIIIIH', 0xC6D3D0C5, 30, len(ps), 0, 0, 30 + len(ps), len(tiff), 0xFFFF)
open(os.path.join(sys.argv[1], 'preview.eps'), 'wb').write(header + ps + tiff)
EOF
        fi
        rm -f "$dir/preview.tif"
        ;;
    psd)
        im "PSD:$dir/rgb.psd" -compress None
        im "PSD:$dir/rgbrle.psd" -compress RLE
        im "PSD:$dir/rgba.psd" -alpha set -channel A -evaluate set 50% +channel
        im "PSD:$dir/grey16.psd" -colorspace Gray -depth 16
        im "PSD:$dir/cmyk.psd" -colorspace CMYK
        im "PSD:$dir/pal.psd" -colors 16 -type Palette
        im "PSD:$dir/bitmap.psd" -monochrome -depth 1
        ;;
    pnm)
        im "PBM:$dir/bitmap.pbm"
        im "PGM:$dir/grey.pgm"
        im "PPM:$dir/colour.ppm"
        im "PBM:$dir/plain.pbm" -compress None
        im "PGM:$dir/plain.pgm" -compress None -depth 16
        im "PPM:$dir/plain.ppm" -compress None
        im "PGM:$dir/grey16.pgm" -depth 16
        im "PPM:$dir/colour16.ppm" -depth 16
        ;;
    wmf | emf)
        metafiles_by_hand "$format" "$dir"
        ;;
    pcd)
        # Photo-CD packs cut after Base/16 (sector 4 on), the level a
        # conversion reads: ImageMagick's, and hand-made ones of each rotation
        # code, with an overview pack's start.
        if [ -n "$IM" ]; then
            "$IM" rose: -resize 300x200! "PCD:$dir/full.pcd" 2>/dev/null &&
                head -c 45056 "$dir/full.pcd" >"$dir/imagemagick.pcd"
            rm -f "$dir/full.pcd"
        fi
        command -v python3 >/dev/null && python3 - "$dir" <<'EOF'
import os, sys
for rotation in range(4):
    data = bytearray(45056)
    data[2048:2055] = b'PCD_IPI'
    data[3586] = rotation
    pos = 4 * 2048
    for k in range(64):
        for y in (2 * k, 2 * k + 1):
            data[pos:pos + 192] = bytes((x * 3 + y * 5) & 255 for x in range(192)); pos += 192
        data[pos:pos + 96] = bytes((100 + x + k) & 255 for x in range(96)); pos += 96
        data[pos:pos + 96] = bytes((200 - x + k) & 255 for x in range(96)); pos += 96
    open(os.path.join(sys.argv[1], 'rotation%d.pcd' % rotation), 'wb').write(data)
overview = bytearray(8192)
overview[0:7] = b'PCD_OPA'
overview[11] = 3
open(os.path.join(sys.argv[1], 'overview.pcd'), 'wb').write(overview)
EOF
        ;;
    cel | cut | ged)
        halo_autodesk_ged_by_hand "$format" "$dir"
        ;;
    psp)
        # ImageMagick does not write Paint Shop Pro files: small ones of both
        # block layouts, every compression, colour with and without a mask,
        # indexed and grey.
        command -v python3 >/dev/null && python3 - "$dir" <<'EOF'
import os, struct, sys, zlib
def block(v, bid, chunk, rest=b''):
    if v > 3:
        chunk = struct.pack('<I', len(chunk) + 4) + chunk
        return b'~BK\0' + struct.pack('<HI', bid, len(chunk) + len(rest)) + chunk + rest
    return b'~BK\0' + struct.pack('<HII', bid, len(chunk), len(chunk) + len(rest)) + chunk + rest
def container(v, bid, data):
    head = struct.pack('<HI', bid, len(data)) if v > 3 else struct.pack('<HII', bid, len(data), len(data))
    return b'~BK\0' + head + data
def rle(data):
    out = b''
    for i in range(0, len(data), 100):
        part = data[i:i + 100]
        out += bytes([0x80 + len(part), part[0]]) if len(set(part)) == 1 else bytes([len(part)]) + part
    return out
def psp(name, v, comp, depth, planes, grey=0, palette=None, w=16, h=12):
    pack = {0: lambda d: d, 1: rle, 2: zlib.compress}[comp]
    attrs = struct.pack('<iidBHHHIBIiH', w, h, 72.0, 1, comp, depth, 1, 1 << min(depth, 24), grey, 0, 0, 1)
    out = b'Paint Shop Pro Image File\n\x1a'.ljust(32, b'\0') + struct.pack('<HH', v, 0)
    out += block(v, 0, attrs + (b'\1\0\0\0' if v > 3 else b''))
    if palette:
        out += block(v, 2, struct.pack('<I', len(palette) // 4), palette)
    info = bytes([1]) + bytes(114)
    counts = struct.pack('<HH', 2 if len(planes) > 3 else 1, len(planes))
    if v > 3:
        chunk = struct.pack('<IH', 4 + 2 + 5 + 115, 5) + b'Layer' + info + struct.pack('<I', 8) + counts
    else:
        chunk = b'Layer'.ljust(256, b'\0') + info + counts
    channels = b''
    for (bitmap, kind, data) in planes:
        packed = pack(data)
        channels += block(v, 5, struct.pack('<IIHH', len(packed), len(data), bitmap, kind), packed)
    if v > 3:
        layer = container(v, 4, chunk + channels)
    else:
        layer = b'~BK\0' + struct.pack('<HII', 4, len(chunk), len(chunk) + len(channels)) + chunk + channels
    out += container(v, 3, layer)
    open(os.path.join(sys.argv[1], name), 'wb').write(out)
w, h = 16, 12
red = bytes((x * 16) & 255 for y in range(h) for x in range(w))
green = bytes((y * 20) & 255 for y in range(h) for x in range(w))
blue = bytes(((x ^ y) * 9) & 255 for y in range(h) for x in range(w))
mask = bytes(255 if x < 8 else y * 20 for y in range(h) for x in range(w))
rgb = [(0, 1, red), (0, 2, green), (0, 3, blue)]
psp('v3raw.psp', 3, 0, 24, rgb)
psp('v3lz77.psp', 3, 2, 24, rgb)
psp('v4rle.psp', 4, 1, 24, rgb)
psp('v4mask.pfr', 4, 1, 24, rgb + [(1, 0, mask)])
psp('v4lz77.tub', 4, 2, 24, rgb)
pal = b''.join(bytes((i, 255 - i, i * 3 & 255, 0)) for i in range(256))
psp('v4pal8.psp', 4, 2, 8, [(0, 0, blue)], palette=pal)
psp('v3pal4.psp', 3, 1, 4, [(0, 0, blue[:(w // 2 + 1) * h])], palette=pal[:64])
psp('v4pal1.psp', 4, 0, 1, [(0, 0, green[:2 * h])], palette=pal[:8])
psp('v3grey.psp', 3, 1, 8, [(0, 0, green)], grey=1)
EOF
        ;;
    sgi)
        im "SGI:$dir/rgb.sgi" -compress None
        im "SGI:$dir/rgbrle.rgb" -compress RLE
        im "SGI:$dir/rgba.rgba" -alpha set -channel A -evaluate set 50% +channel -compress RLE
        im "SGI:$dir/grey.bw" -colorspace Gray -compress RLE
        im "SGI:$dir/rgb16.sgi" -depth 16 -compress None
        # 16-bit run-length rows come from netpbm (ImageMagick stores them as they are).
        if [ -n "$IM" ] && command -v pnmtosgi >/dev/null; then
            "$IM" rose: -resize 16x12 ppm:- | pamdepth 65535 | pnmtosgi -rle >"$dir/rgb16rle.sgi" 2>/dev/null
            "$IM" rose: -resize 16x12 pgm:- | pamdepth 65535 | pnmtosgi -rle >"$dir/grey16rle.bw" 2>/dev/null
        fi
        ;;
    rla)
        # No tool here writes RLA: small files built by hand, RGB, RGB with a
        # matte and a gamma, grey, and 16-bit channels (high-byte plane, then
        # low-byte plane), with literal and repeat runs.
        command -v python3 >/dev/null && python3 - "$dir" <<'EOF'
import os, struct, sys
def rla(name, w, h, chans, mattes, bits, gamma, rows):
    head = bytearray(740)
    struct.pack_into('>8h', head, 0, 0, w - 1, 0, h - 1, 0, w - 1, 0, h - 1)
    struct.pack_into('>6h', head, 16, 0, 0, chans, mattes, 0, -2)
    head[28:28 + len(gamma)] = gamma
    head[580:583] = b'rgb'
    struct.pack_into('>5h', head, 658, bits, 0, bits, 0, bits)
    body = bytearray()
    offsets = []
    for planes in rows:
        offsets.append(740 + 4 * h + len(body))
        for p in planes:
            body += struct.pack('>h', len(p)) + p
    with open(os.path.join(sys.argv[1], name), 'wb') as f:
        f.write(head + struct.pack('>%di' % h, *offsets) + body)
def plane(y, c, w, wide):
    raw = bytes((x * 16 + y * 8 + c * 80) & 255 for x in range(w))
    if wide:
        raw = raw + bytes((x * 3) & 255 for x in range(w))
    half = len(raw) // 2
    # half the bytes as a literal run, the rest as one repeat of the next byte
    return bytes([256 - half]) + raw[:half] + bytes([len(raw) - half - 1, raw[half]])
w, h = 16, 12
rla('rgb.rla', w, h, 3, 0, 8, b'', [[plane(y, c, w, False) for c in range(3)] for y in range(h)])
rla('matte.rla', w, h, 3, 1, 8, b'2.2', [[plane(y, c, w, False) for c in range(4)] for y in range(h)])
rla('grey.rpf', w, h, 1, 0, 8, b'', [[plane(y, 0, w, False)] for y in range(h)])
rla('rgb16.rla', w, h, 3, 0, 16, b'1.0', [[plane(y, c, w, True) for c in range(3)] for y in range(h)])
EOF
        ;;
    jp2)
        # OpenJPEG's own encoder: a JP2 file and a bare code stream, lossless
        # and lossy, grey, tiled with several resolutions, sub-sampled (a
        # 16 x 12 picture has room for three resolution levels).
        if im "PPM:$dir/rgb.ppm" && command -v opj_compress >/dev/null; then
            im "PGM:$dir/grey.pgm" -colorspace Gray
            opj_compress -i "$dir/rgb.ppm" -o "$dir/lossless.jp2" -n 3
            opj_compress -i "$dir/rgb.ppm" -o "$dir/lossy.j2k" -r 20 -n 3
            opj_compress -i "$dir/grey.pgm" -o "$dir/grey.jp2" -n 3
            opj_compress -i "$dir/rgb.ppm" -o "$dir/tiled.jp2" -t 8,8 -n 2 -p RPCL
            opj_compress -i "$dir/rgb.ppm" -o "$dir/sub.j2k" -s 2,2 -n 2
            rm -f "$dir/rgb.ppm" "$dir/grey.pgm"
        fi >/dev/null 2>&1
        ;;
    wbmp)
        im "WBMP:$dir/rose.wbmp"
        im "WBMP:$dir/odd.wbmp" -resize 13x5!
        [ -n "$IM" ] && "$IM" -size 1x1 xc:white "WBMP:$dir/onepixel.wbmp" 2>/dev/null
        # A width of two header bytes (200) from netpbm.
        if [ -n "$IM" ] && command -v pbmtowbmp >/dev/null; then
            "$IM" -size 200x3 pattern:checkerboard pbm:- | pbmtowbmp >"$dir/wide.wbmp" 2>/dev/null
        fi
        ;;
    *)
        # A reader added since: the variants most formats can hold.
        im "$format:$dir/rgb.$format"
        im "$format:$dir/rgba.$format" -alpha set -channel A -evaluate set 50% +channel
        im "$format:$dir/pal.$format" -colors 16
        im "$format:$dir/grey.$format" -colorspace Gray
        im "$format:$dir/rle.$format" -compress RLE
        ;;
    esac
    # Whatever ImageMagick could not make leaves an empty file behind.
    find "$dir" -type f -empty -delete
}

# The file extensions of a fuzz target's format in the reference corpus: the
# ones the converter lists for it, and names the corpus has for the same files.
extensions()
{
    local keys="$1" listed
    case "$1" in
    exif) echo jpg tif png; return ;;
    ico) echo cur ;; # cursors are icon files under another name
    pnm) keys="pbm pgm ppm pnm" ;; # one reader serves the four any-map formats
    esac
    listed="$("$build/bin/rastiva-convert" --list-formats 2>/dev/null |
        awk -F'\t' -v keys=" $keys " 'index(keys, " " $1 " ") { print $2 }')"
    echo "${listed:-$1}"
}

# Copies the reference corpus's files of a format into the working corpus,
# cut to the length the fuzzer reads anyway.
add_testdata()
{
    local format="$1" corpus="$2" ext file name
    [ -d "$testdata" ] || return 0
    local pattern=()
    for ext in $(extensions "$format"); do
        [ ${#pattern[@]} -gt 0 ] && pattern+=(-o)
        pattern+=(-iname "*.$ext")
    done
    while IFS= read -r -d '' file; do
        name="testdata-${file#"$testdata"/}"
        head -c "$max_len" "$file" >"$corpus/${name//\//_}"
    done < <(find "$testdata" -type f \( "${pattern[@]}" \) -print0)
}

# --------------------------------------------------------------------- running

[ -n "$IM" ] || echo "warning: ImageMagick (convert-im6.q16) is missing; the targets start from fewer seeds" >&2
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# fontconfig's font tables, which text drawing in the metafile libraries
# builds once, live until the process ends; nothing else is suppressed.
export LSAN_OPTIONS="suppressions=$root/.ci/lsan.supp"

targets=("$build"/bin/fuzz_*)
if [ -n "${FUZZ_ONLY:-}" ]; then
    targets=()
    for format in $FUZZ_ONLY; do
        targets+=("$build/bin/fuzz_$format")
    done
fi
if [ ! -x "${targets[0]}" ]; then
    echo "no fuzz targets in $build/bin" >&2
    exit 1
fi

summary=()
failed=0
for binary in "${targets[@]}"; do
    format="${binary##*/fuzz_}"
    seeds="$build/fuzz-seeds/$format"
    corpus="$build/fuzz-corpus/$format"
    out="$findings/$format"
    log="$build/fuzz-logs/$format.log"
    rm -rf "$seeds"
    mkdir -p "$seeds" "$corpus" "$out" "$(dirname "$log")"
    make_seeds "$format" "$seeds"
    add_testdata "$format" "$corpus"
    echo "== $format: $(find "$seeds" -type f | wc -l) seeds, $(find "$corpus" -type f | wc -l) in the working corpus, ${seconds} s"

    before="$(ls -A "$out")"
    # The first folder is the working corpus, which keeps what the fuzzer
    # learns from run to run; the seeds are read only.
    "$binary" -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" -rss_limit_mb="$rss_mb" \
        -print_final_stats=1 -artifact_prefix="$out/" "$corpus" "$seeds" >"$log" 2>&1
    status=$?

    runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
    status_line="$(grep -E '^#[0-9]+' "$log" | grep 'cov:' | tail -1)"
    cov="$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$status_line")"
    ft="$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$status_line")"
    new="$(comm -13 <(echo "$before") <(ls -A "$out"))"
    result="nothing found"
    if [ -n "$new" ]; then
        result="found:"
        for file in $new; do
            result+=" ${file%%-*} fuzz/findings/$format/$file"
            # A slow input that stayed within the timeout is worth a look, not a failure.
            [ "${file%%-*}" = slow ] || failed=1
        done
        result+=" (log: $log)"
    elif [ "$status" -ne 0 ]; then
        result="failed with status $status (log: $log)"
        failed=1
    fi
    line="$(printf '%-6s %10s runs  cov %6s  ft %6s  %s' "$format" "${runs:-?}" "${cov:-?}" "${ft:-?}" "$result")"
    echo "$line"
    summary+=("$line")
done

echo
echo "== fuzzing summary (${seconds} s per target)"
printf '%s\n' "${summary[@]}"
if [ "$failed" -ne 0 ]; then
    echo "Reproduce a finding with: $build/bin/fuzz_<format> <file>" >&2
    exit 1
fi
