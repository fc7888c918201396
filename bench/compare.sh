#!/usr/bin/env bash
# Times whole conversions of a batch of photo-like images with rastiva-convert
# and, in the same run, with ImageMagick, GraphicsMagick and libvips, one
# worker and two, and prints ours / theirs (below 1.00: we are faster) with
# each tool's output size.
#
# Usage: bench/compare.sh [build-folder] [image-count] [WIDTHxHEIGHT]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
count="${2:-6}"
size="${3:-3000x2000}"
ours="$PWD/$build/bin/rastiva-convert"
[ -x "$ours" ] || { echo "build rastiva-convert first (cmake --build $build)"; exit 2; }
IM=convert-im6.q16

work="$(mktemp -d /tmp/rastiva-bench.XXXXXX)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src"

# Smooth regions, edges and noise, like a photo: a fractal plasma, blurred,
# with a few hard-edged shapes and a little sensor noise.
echo "making $count images of $size ..."
for i in $(seq 1 "$count"); do
  $IM -seed "$i" -size "$size" plasma:fractal -blur 0x3 \
      -fill 'rgba(20,40,160,0.8)' -draw "circle $((i*300)),700 $((i*300+400)),900" \
      -fill 'rgba(240,230,40,0.9)' -draw "rectangle 200,$((i*150)) 1400,$((i*150+300))" \
      -attenuate 0.4 +noise Gaussian -depth 8 "$work/src/photo$i.png"
  $IM "$work/src/photo$i.png" -quality 90 "$work/src/photo$i.jpg"
  $IM "$work/src/photo$i.png" -type TrueColor "BMP3:$work/src/photo$i.bmp"
  $IM "$work/src/photo$i.png" -compress RLE "$work/src/photo$i.tga"
  $IM "$work/src/photo$i.png" -compress LZW "$work/src/photo$i.tif"
  $IM "$work/src/photo$i.png" "PCX:$work/src/photo$i.pcx"
  $IM "$work/src/photo$i.png" -compress RLE "$work/src/photo$i.psd"
  $IM "$work/src/photo$i.png" "$work/src/photo$i.ppm"
  $IM "$work/src/photo$i.png" "PCD:$work/src/photo$i.pcd"
  $IM "$work/src/photo$i.png" -compress RLE "SGI:$work/src/photo$i.sgi"
  command -v opj_compress >/dev/null && opj_compress -i "$work/src/photo$i.png" -o "$work/src/photo$i.jp2" -r 20 >/dev/null
done

now() { date +%s.%N; }
elapsed() { echo "$(now) - $1" | bc -l; }

lower() { echo "$1" | tr '[:upper:]' '[:lower:]'; }

# The same settings as ours: JPEG quality 90 with 4:2:0 chroma (the tools keep
# full chroma from quality 90 up), PNG zlib level 7, GIF 256 colours with
# Floyd-Steinberg.
im_options() {
  case "$1" in
    JPG) echo "-quality 90 -sampling-factor 2x2,1x1,1x1" ;;
    PNG) echo "-quality 75" ;;
    GIF) echo "-dither FloydSteinberg -colors 256" ;;
    BMP) echo "-type TrueColor" ;;
    TGA) echo "-compress RLE" ;;
    PCX) echo "-type TrueColor" ;;
    WBMP) echo "-colorspace Gray -threshold 50%" ;;
    ICO) echo "-resize 32x32 -background white -gravity center -extent 32x32 -colors 256" ;;
    PPM) echo "-depth 8" ;;
    TIF) echo "-compress zip" ;;
    # Our JP2 quality 70: one layer at 1 + 30^2/40 = 23.5:1 (ImageMagick counts
    # the ratio against the source's sample depth; these sources are 8-bit).
    JP2) echo "-define jp2:rate=23.5" ;;
  esac
}
gm_options() {
  case "$1" in
    GIF) echo "-dither -colors 256" ;;
    *) im_options "$1" ;;
  esac
}
vips_options() {
  case "$1" in
    JPG) echo "[Q=90,subsample-mode=on]" ;;
    PNG) echo "[compression=7]" ;;
    TIF) echo "[compression=deflate]" ;;
  esac
}

# Read options of a source: Photo-CD packs at Base/16 (192 x 128), the level
# rastiva-convert reads, rather than the tools' default Base (768 x 512).
source_options() {
  case "$1" in
    *.pcd) echo "-size 192x128" ;;
  esac
}

# convert_one TOOL TARGET OUTDIR FILE: one file with another tool, one thread each.
convert_one() {
  local tool="$1" target="$2" out="$3" f="$4" b
  b=$(basename "${f%.*}")
  case "$tool" in
    imagemagick) $IM -limit thread 1 $(source_options "$f") "$f" $(im_options "$target") "$out/$b.$(lower "$target")" ;;
    graphicsmagick) gm convert -limit threads 1 $(source_options "$f") "$f" $(gm_options "$target") "$out/$b.$(lower "$target")" ;;
    vips) VIPS_CONCURRENCY=1 vips copy "$f" "$out/$b.$(lower "$target")$(vips_options "$target")" ;;
  esac
}
export -f convert_one source_options im_options gm_options vips_options lower
export IM

# run_tool TOOL WORKERS SRC_EXT TARGET OUTDIR: converts every source; prints
# seconds, or "n/a" when the tool cannot write every file.
run_tool() {
  local tool="$1" workers="$2" ext="$3" target="$4" out="$5"
  rm -rf "$out" && mkdir -p "$out"
  local start; start=$(now)
  if [ "$tool" = rastiva ]; then
    "$ours" --to "$target" -j "$workers" --jpeg-quality 90 --png-level 7 --jp2-quality 70 --out "$out" "$work"/src/*."$ext" \
      >/dev/null 2>&1 || { echo n/a; return; }
  else
    ls "$work"/src/*."$ext" | xargs -P "$workers" -I{} bash -c 'convert_one "$@"' _ "$tool" "$target" "$out" {} \
      >/dev/null 2>&1 || { echo n/a; return; }
  fi
  local seconds; seconds=$(elapsed "$start")
  [ "$(ls "$out" | wc -l)" -eq "$count" ] || { echo n/a; return; }
  echo "$seconds"
}

# A target counts when rastiva-convert writes it.
probe="$work/probe"; mkdir -p "$probe"
$IM -size 4x4 xc:gray "BMP3:$probe/p.bmp"
targets=()
for t in BMP JPG PNG GIF TGA PCX TIF PPM ICO WBMP JP2 WMF EMF; do
  if "$ours" --to "$t" --out "$probe/out" "$probe/p.bmp" >/dev/null 2>&1; then targets+=("$t"); fi
done
# Sources we can read.
sources=()
for s in jpg png bmp tga tif pcx psd ppm pcd sgi jp2; do
  if "$ours" --to BMP --out "$probe/out" "$work/src/photo1.$s" >/dev/null 2>&1; then sources+=("$s"); fi
done
echo "targets written by rastiva-convert: ${targets[*]:-none}; sources read: ${sources[*]:-none}"

printf '\n%-12s %-2s %-15s %9s %9s %9s  %s\n' conversion j tool seconds ours/them "output bytes"
for src in "${sources[@]}"; do
  for t in "${targets[@]}"; do
    for workers in 1 2; do
      ours_time=$(run_tool rastiva "$workers" "$src" "$t" "$work/out-rastiva")
      ours_size=$(du -sb "$work/out-rastiva" | cut -f1)
      printf '%-12s %-2s %-15s %9.3f %9s  %s\n' "${src^^}->$t" "$workers" rastiva "$ours_time" "1.00" "$ours_size"
      for tool in imagemagick graphicsmagick vips; do
        # None of them writes metafiles (ImageMagick silently keeps the source format).
        case "$t" in WMF|EMF) t_time=n/a ;; *) t_time=$(run_tool "$tool" "$workers" "$src" "$t" "$work/out-$tool") ;; esac
        if [ "$t_time" = n/a ]; then
          printf '%-12s %-2s %-15s %9s %9s  %s\n' "${src^^}->$t" "$workers" "$tool" n/a n/a -
        else
          ratio=$(echo "$ours_time / $t_time" | bc -l)
          printf '%-12s %-2s %-15s %9.3f %9.2f  %s\n' "${src^^}->$t" "$workers" "$tool" "$t_time" "$ratio" \
            "$(du -sb "$work/out-$tool" | cut -f1)"
        fi
      done
    done
  done
done

# Metafile sources to PNG: the drawings of ../shared/testdata when it is there
# (vector records, text, bitmaps), else our own WMF and EMF output of the
# photos. ImageMagick reads WMF only through its libwmf delegate and EMF only
# on Windows; where it cannot, the line says n/a. wmf2gd (libwmf) and
# emf2svg-conv followed by vips (librsvg) are timed too.
metafile_sources() { # ext, folder
  local ext="$1" dir="$work/meta-$1"
  mkdir -p "$dir"
  if [ -d ../shared/testdata/"$ext" ]; then
    find ../shared/testdata/"$ext" -name "*.$ext" -not -path '*corrupted*' -size -200k -exec cp {} "$dir" \;
  else
    "$ours" --to "$ext" --out "$dir" "$work"/src/*.png >/dev/null 2>&1
  fi
  echo "$dir"
}

time_batch() { # command words...; prints seconds or n/a
  local start; start=$(now)
  "$@" >/dev/null 2>&1 || { echo n/a; return; }
  elapsed "$start"
}

other_metafile_tool() { # tool, ext, file, out folder
  local b; b=$(basename "${3%.*}")
  case "$1:$2" in
  imagemagick:*) $IM -limit thread 1 "$3" "$4/$b.png" ;;
  wmf2gd:wmf) wmf2gd -o "$4/$b.png" "$3" ;;
  emf2svg+vips:emf) emf2svg-conv -p -i "$3" -o "$4/$b.svg" && vips copy "$4/$b.svg" "$4/$b.png" && rm "$4/$b.svg" ;;
  *) return 1 ;;
  esac
}
export -f other_metafile_tool

applies() { # tool, ext
  case "$1:$2" in imagemagick:* | wmf2gd:wmf | emf2svg+vips:emf) return 0 ;; esac
  return 1
}

echo
for ext in wmf emf; do
  dir=$(metafile_sources "$ext")
  n=$(ls "$dir" | wc -l)
  [ "$n" -gt 0 ] || continue
  for workers in 1 2; do
    rm -rf "$work/meta-out" && mkdir -p "$work/meta-out"
    ours_time=$(time_batch "$ours" --to PNG -j "$workers" --out "$work/meta-out" "$dir"/*)
    printf '%-12s %-2s %-15s %9s %9s  %s files\n' "${ext^^}->PNG" "$workers" rastiva "${ours_time:0:8}" 1.00 "$n"
    for tool in imagemagick wmf2gd emf2svg+vips; do
      applies "$tool" "$ext" || continue
      rm -rf "$work/meta-out" && mkdir -p "$work/meta-out"
      t_time=$(time_batch bash -c "ls '$dir'/* | xargs -P $workers -I{} bash -c 'other_metafile_tool \"\$@\"' _ $tool $ext {} '$work/meta-out'")
      [ "$(ls "$work/meta-out" | wc -l)" -eq "$n" ] || t_time=n/a
      if [ "$t_time" = n/a ] || [ "$ours_time" = n/a ]; then
        printf '%-12s %-2s %-15s %9s %9s\n' "${ext^^}->PNG" "$workers" "$tool" n/a n/a
      else
        printf '%-12s %-2s %-15s %9.3f %9.2f\n' "${ext^^}->PNG" "$workers" "$tool" "$t_time" "$(echo "$ours_time / $t_time" | bc -l)"
      fi
    done
  done
done
