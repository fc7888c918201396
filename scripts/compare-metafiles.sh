#!/usr/bin/env bash
# Converts every .wmf and .emf under a folder to PNG with rastiva-convert and
# compares each output with an independent rendering: wmf2gd for WMF,
# emf2svg-conv then vips (librsvg) for EMF. Both pictures are trimmed of their
# background and brought to one size (the reference draws its own picture
# size), blurred slightly against anti-aliasing differences, and the share of
# pixels within 10 % of each other is printed; below 98 % is flagged "DIFFERS".
#   scripts/compare-metafiles.sh FOLDER [build/bin/rastiva-convert]
set -euo pipefail
folder=${1:?folder of metafiles}
convert_bin=$(realpath "${2:-build/bin/rastiva-convert}")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
im=convert-im6.q16

# emf2svg-conv keeps the aspect of the reference device's pixels; an EMF
# fills its frame, so the SVG is stretched to our picture size.
fill_frame() { # svg, width, height
  sed -i -E '0,/<svg /{s/(<svg [^>]*) width="([0-9.]+)" height="([0-9.]+)"/\1 viewBox="0 0 \2 \3" preserveAspectRatio="none" width="'"$2"'" height="'"$3"'"/}' "$1"
}

# The independent rendering of a source at about the size of ours: wmf2gd
# fits the drawn extent into the size of our drawing (it has no notion of
# the picture's margins), emf2svg-conv fits the picture into our picture size.
reference() { # source, our png, png out
  local drawn whole
  drawn=$($im "$2" -background white -flatten -trim -format '%w %h' info:)
  whole=$(identify-im6.q16 -format '%w %h' "$2")
  case "${1,,}" in
    *.wmf) wmf2gd --maxwidth="${drawn% *}" --maxheight="${drawn#* }" --maxpect -o "$3" "$1" >/dev/null 2>&1 ;;
    *.emf) emf2svg-conv -p -w "${whole% *}" -h "${whole#* }" -i "$1" -o "$work/ref.svg" >/dev/null 2>&1 &&
             fill_frame "$work/ref.svg" "${whole% *}" "${whole#* }" &&
             vips copy "$work/ref.svg" "$3" >/dev/null 2>&1 ;;
  esac
}

# Prints the share (0..100) of pixels that agree between two PNGs.
agreement() {
  local ours=$1 ref=$2 size
  $im "$ref" -background white -flatten -trim +repage "$work/r.png"
  size=$(identify-im6.q16 -format '%wx%h' "$work/r.png")
  $im "$ours" -background white -flatten -trim +repage -resize "${size}!" -blur 0x2 "$work/o.png"
  $im "$work/r.png" -blur 0x2 "$work/r.png"
  local differing total
  differing=$(compare-im6.q16 -metric AE -fuzz 10% "$work/o.png" "$work/r.png" null: 2>&1 || true)
  total=$(( ${size%x*} * ${size#*x} ))
  echo "scale=2; 100 - 100 * ${differing%% *} / $total" | bc
}

passed=0 failed=0 flagged=0
while IFS= read -r -d '' source; do
  name=$(basename "$source")
  out="$work/${name%.*}.png"
  if ! "$convert_bin" --to png --out "$work" "$source" >/dev/null 2>"$work/err"; then
    echo "FAILED  $name: $(head -c 200 "$work/err" | tr '\n' ' ')"; failed=$((failed + 1)); continue
  fi
  if ! reference "$source" "$out" "$work/ref.png"; then
    echo "NOREF   $name ($(identify-im6.q16 -format '%wx%h' "$out"))"; passed=$((passed + 1)); continue
  fi
  share=$(agreement "$out" "$work/ref.png")
  verdict=ok
  if (( $(echo "$share < 98" | bc) )); then verdict=DIFFERS; flagged=$((flagged + 1)); fi
  printf '%-7s %s %s%% (%s)\n' "$verdict" "$name" "$share" "$(identify-im6.q16 -format '%wx%h' "$out")"
  passed=$((passed + 1))
  rm -f "$out" "$work/ref.png"
done < <(find "$folder" -type f \( -iname '*.wmf' -o -iname '*.emf' \) -print0 | sort -z)
echo "converted $passed, failed $failed, below 98 %: $flagged"
