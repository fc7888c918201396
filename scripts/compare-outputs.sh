#!/usr/bin/env bash
# Converts every image of a folder to every writable format with two builds of
# rastiva-convert and reports any output that differs. Used to show that a
# change which must not alter results leaves every byte as it was.
# Usage: scripts/compare-outputs.sh OLD-CONVERTER NEW-CONVERTER FOLDER [FORMAT...]
set -euo pipefail

old="$1"; new="$2"; folder="$3"; shift 3
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(bmp jpg gif wmf emf png)

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

mapfile -d '' sources < <(find "$folder" -type f \( -iname '*.bmp' -o -iname '*.dib' -o -iname '*.jpg' \
    -o -iname '*.jpeg' -o -iname '*.png' -o -iname '*.gif' -o -iname '*.ico' \) -print0 | sort -z)
echo "${#sources[@]} sources, formats: ${formats[*]}"

# The options both builds read: the defaults, whatever the desktop program saved.
printf '' > "$work/options.ini"

differ=0 same=0 failed=0
for format in "${formats[@]}"; do
    for side in old new; do
        mkdir -p "$work/$side/$format"
        converter="$old"; [ "$side" = new ] && converter="$new"
        # Each source goes to its own folder, so equal base names do not collide.
        for i in "${!sources[@]}"; do
            mkdir -p "$work/$side/$format/$i"
            "$converter" --options "$work/options.ini" --to "$format" --out "$work/$side/$format/$i" -j 1 \
                "${sources[$i]}" > /dev/null 2>&1 || true
        done
    done
    for i in "${!sources[@]}"; do
        a="$(cd "$work/old/$format/$i" && find . -type f -print0 | sort -z | xargs -0r sha256sum)"
        b="$(cd "$work/new/$format/$i" && find . -type f -print0 | sort -z | xargs -0r sha256sum)"
        if [ "$a" != "$b" ]; then
            differ=$((differ + 1)); echo "DIFFERS: $format ${sources[$i]}"
        elif [ -z "$a" ]; then
            failed=$((failed + 1))
        else
            same=$((same + 1))
        fi
    done
done
echo "identical: $same, failed in both: $failed, different: $differ"
[ "$differ" -eq 0 ]
