# Sourced by bench/limits.sh: the ratio, batch, memory and sameness sections.
# Uses ours, IM, work, runs, ratio_size, reference, wants, failures from it.

ratio_dir="$work/ratio"
mkdir -p "$ratio_dir/src"
now() { date +%s.%N; }

# A photo: fractal plasma, blurred, hard-edged shapes, a little sensor noise.
make_photo() { # seed, output png
  $IM -seed "$1" -size "$ratio_size" plasma:fractal -blur 0x3 \
      -fill 'rgba(20,40,160,0.8)' -draw "circle $(($1 * 300)),700 $(($1 * 300 + 400)),900" \
      -fill 'rgba(240,230,40,0.9)' -draw "rectangle 200,$(($1 * 150)) 1400,$(($1 * 150 + 300))" \
      -attenuate 0.4 +noise Gaussian -depth 8 "$2"
}
if wants ratios || wants batch || wants memory || [ -n "$reference" ]; then
  echo "making ${ratio_size} photos ..."
  make_photo 1 "$ratio_dir/photo.png"
  $IM "$ratio_dir/photo.png" -quality 90 -sampling-factor 2x2,1x1,1x1 "$ratio_dir/photo.jpg"
  $IM "$ratio_dir/photo.png" -type TrueColor "BMP3:$ratio_dir/photo.bmp"
fi

# Seconds of one run of a shell command line, its output folder emptied first.
seconds_of() { # command line
  rm -rf "$ratio_dir/out" && mkdir -p "$ratio_dir/out"
  local start; start=$(now)
  bash -c "$1" >/dev/null 2>&1 || { echo fail; return; }
  echo "$(now) - $start" | bc -l
}
smaller() { if [ "$2" = fail ] || { [ "$1" != fail ] && [ "$(echo "$1 < $2" | bc -l)" = 1 ]; }; then echo "$1"; else echo "$2"; fi; }

# pair NAME PEER BOUND OURS THEIRS: best of $runs for each command line, run
# in turn; prints ours / theirs against the bound (- for none).
pair() {
  local name="$1" peer="$2" bound="$3" mine="$4" theirs="$5" best_ours=fail best_peer=fail i
  for i in $(seq 1 "$runs"); do
    best_ours=$(smaller "$(seconds_of "$mine")" "$best_ours")
    best_peer=$(smaller "$(seconds_of "$theirs")" "$best_peer")
  done
  if [ "$best_ours" = fail ] || [ "$best_peer" = fail ]; then
    printf '%-10s %-14s %8s %8s %6s\n' "$name" "$peer" "$best_ours" "$best_peer" n/a
    return
  fi
  local ratio verdict=""
  ratio=$(printf '%.2f' "$(echo "$best_ours / $best_peer" | bc -l)")
  if [ "$bound" != - ]; then
    if [ "$(echo "$ratio <= $bound" | bc -l)" = 1 ]; then verdict="met (<= $bound)"; else
      verdict="NOT MET (<= $bound)"; failures=$((failures + 1)); fi
  fi
  printf '%-10s %-14s %8.3f %8.3f %6s  %s\n' "$name" "$peer" "$best_ours" "$best_peer" "$ratio" "$verdict"
}

src="$ratio_dir/photo"
out="$ratio_dir/out"
R="$ours --jpeg-quality 90 --png-level 7 --out $out"
VIPS="VIPS_CONCURRENCY=1 vips copy"
IM1="$IM -limit thread 1"
GM1="gm convert -limit threads 1"
if wants ratios; then
  echo
  echo "ratios on one ${ratio_size} photo, one worker, best of $runs (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  printf '%-10s %-14s %8s %8s %6s\n' conversion peer ours them ratio
  pair JPG-BMP djpeg 1.10 "$R --to BMP $src.jpg" "djpeg -bmp $src.jpg > $out/d.bmp"
  pair JPG-BMP imagemagick - "$R --to BMP $src.jpg" "$IM1 $src.jpg -type TrueColor BMP3:$out/i.bmp"
  pair JPG-PPM djpeg 1.10 "$R --to PPM --ppm-mode binary $src.jpg" "djpeg -pnm $src.jpg > $out/d.ppm"
  pair JPG-PPM imagemagick - "$R --to PPM --ppm-mode binary $src.jpg" "$IM1 $src.jpg $out/i.ppm"
  pair JPG-TGA djpeg 1.10 "$R --to TGA $src.jpg" "djpeg -targa $src.jpg > $out/d.tga"
  pair BMP-JPG cjpeg 1.10 "$R --to JPG $src.bmp" "cjpeg -quality 90 -sample 2x2 $src.bmp > $out/c.jpg"
  pair BMP-JPG imagemagick - "$R --to JPG $src.bmp" "$IM1 $src.bmp -quality 90 -sampling-factor 2x2,1x1,1x1 $out/i.jpg"
  for conversion in "jpg PNG png [compression=7,filter=all] -quality 75" \
                    "png JPG jpg [Q=90,subsample-mode=on] -quality 90 -sampling-factor 2x2,1x1,1x1" \
                    "png BMP bmp '' -type TrueColor"; do
    read -r from to ext vips_options im_options <<< "$conversion"
    [ "$vips_options" = "''" ] && vips_options=""
    pair "${from^^}-$to" vips 0.90 "$R --to $to $src.$from" "$VIPS $src.$from $out/v.$ext$vips_options"
    pair "${from^^}-$to" imagemagick 0.70 "$R --to $to $src.$from" "$IM1 $src.$from $im_options $out/i.$ext"
    pair "${from^^}-$to" graphicsmagick - "$R --to $to $src.$from" "$GM1 $src.$from $im_options $out/g.$ext"
  done
  pair PNG-PPM pngtopnm 1.10 "$R --to PPM --ppm-mode binary $src.png" "pngtopnm $src.png > $out/n.ppm"
  pair JPG-GIF imagemagick 1.00 "$R --to GIF $src.jpg" "$IM1 $src.jpg -dither FloydSteinberg -colors 256 $out/i.gif"
  pair JPG-GIF graphicsmagick 1.00 "$R --to GIF $src.jpg" "$GM1 $src.jpg -dither -colors 256 $out/g.gif"
  # The GIF's quality: PSNR against the decoded source, ours and ImageMagick's.
  rm -rf "$out" && mkdir -p "$out"
  $R --to GIF "$src.jpg" >/dev/null 2>&1
  $IM1 "$src.jpg" -dither FloydSteinberg -colors 256 "$out/i.gif"
  # compare exits 1 whenever the pictures differ; the figure is what counts.
  psnr() { { compare -metric PSNR "$src.jpg" "$1" null: 2>&1 || true; } | cut -d' ' -f1; }
  ours_psnr=$(psnr "$out/photo.gif"); im_psnr=$(psnr "$out/i.gif")
  verdict=met; [ "$(echo "$ours_psnr >= $im_psnr" | bc -l)" = 1 ] || { verdict="NOT MET"; failures=$((failures + 1)); }
  echo "JPG-GIF    PSNR ours $ours_psnr dB, ImageMagick $im_psnr dB: $verdict (ours >= ImageMagick)"
fi

if wants batch; then
  # Three photos under twelve names: the workers decode the same kinds of
  # picture, and making them stays quick.
  mkdir -p "$ratio_dir/batch"
  for i in 2 3; do make_photo "$i" "$ratio_dir/p$i.png"; done
  cp "$ratio_dir/photo.png" "$ratio_dir/p1.png"
  for i in $(seq 1 12); do
    p="$ratio_dir/p$(( (i - 1) % 3 + 1 )).png"
    cp "$p" "$ratio_dir/batch/b$i.png"
    $IM "$p" -quality 90 -sampling-factor 2x2,1x1,1x1 "$ratio_dir/batch/b$i.jpg"
  done
  echo
  echo "batch of 12 ${ratio_size} photos, -j 1 against -j 2, best of $runs (load: $(cut -d' ' -f1-3 /proc/loadavg))"
  for conversion in "jpg BMP" "jpg PNG" "png JPG" "jpg GIF"; do
    read -r from to <<< "$conversion"
    best1=fail best2=fail
    for i in $(seq 1 "$runs"); do
      best1=$(smaller "$(seconds_of "$R --to $to -j 1 $ratio_dir/batch/*.$from")" "$best1")
      rm -rf "$ratio_dir/j1" && cp -r "$out" "$ratio_dir/j1"
      best2=$(smaller "$(seconds_of "$R --to $to -j 2 $ratio_dir/batch/*.$from")" "$best2")
    done
    same=identical
    diff -r -q "$ratio_dir/j1" "$out" >/dev/null || { same=DIFFERENT; failures=$((failures + 1)); }
    ratio=$(printf '%.2f' "$(echo "$best2 / $best1" | bc -l)")
    verdict=met; [ "$(echo "$ratio <= 0.55" | bc -l)" = 1 ] || { verdict="NOT MET"; failures=$((failures + 1)); }
    printf '%-10s j1 %7.3f s  j2 %7.3f s  j2/j1 %s %s (<= 0.55); outputs %s\n' "${from^^}-$to" "$best1" "$best2" \
      "$ratio" "$verdict" "$same"
  done
fi

if wants memory; then
  read -r w h <<< "${ratio_size/x/ }"
  photo_bound_kb=$(( (2 * 4 * w * h) / 1024 + 16 * 1024 ))
  echo
  echo "peak memory, one ${ratio_size} photo: bound $((photo_bound_kb / 1024)) MB"
  for from in jpg png bmp; do
    for target in "${targets[@]}"; do
      measure "${from^^} -> $target" 600 "$photo_bound_kb" --to "$target" "$src.$from"
    done
  done
fi

# TIFF files carry the time they were written: it is masked before comparing.
same_output() {
  local mask='s/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/YYYY:MM:DD HH:MM:SS/g'
  cmp -s <(perl -pe "$mask" "$1") <(perl -pe "$mask" "$2")
}
if [ -n "$reference" ]; then
  echo
  echo "outputs against $reference"
  differing=0 compared=0
  for from in jpg png bmp; do
    for target in "${targets[@]}"; do
      rm -rf "$work/new" "$work/old"
      "$ours" --jpeg-quality 90 --to "$target" --out "$work/new" "$src.$from" >/dev/null 2>&1 || true
      "$reference" --jpeg-quality 90 --to "$target" --out "$work/old" "$src.$from" >/dev/null 2>&1 || true
      for file in "$work/old"/* "$work/new"/*; do
        [ -e "$file" ] || continue
        name=$(basename "$file")
        compared=$((compared + 1))
        if [ ! -f "$work/new/$name" ] || [ ! -f "$work/old/$name" ] || ! same_output "$work/old/$name" "$work/new/$name"; then
          echo "  ${from^^} -> $target: $name differs"
          differing=$((differing + 1))
        fi
      done
    done
  done
  [ "$differing" -eq 0 ] && echo "  every output identical ($((compared / 2)) files)" || failures=$((failures + differing))
fi
