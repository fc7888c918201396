#!/usr/bin/env bash
# Converts every image of a folder that the new build reads to every target
# format with two builds of rastiva-convert and reports any output that
# differs. Used to show that a change which must not alter results leaves
# every byte as it was.
# Usage: scripts/compare-outputs.sh OLD-CONVERTER NEW-CONVERTER FOLDER [FORMAT...]
# The formats default to every --to name; JOBS (default: the cores) sets -j.
set -euo pipefail

old="$1"; new="$2"; folder="$(cd "$3" && pwd)"; shift 3
formats=("$@")
[ ${#formats[@]} -gt 0 ] || formats=(bmp jpg gif wmf emf png pcx tga tif ico jp2 wbmp ppm)

work="$(mktemp -d)"
[ -n "${KEEP_WORK:-}" ] || trap 'rm -rf "$work"' EXIT; echo "work: $work"

# The extensions the new build reads, from its own format list.
mapfile -t extensions < <("$new" --list-formats | cut -f2 | tr ' ' '\n' | sed '/^$/d' | sort -u)
pattern=()
for ext in "${extensions[@]}"; do
    [ ${#pattern[@]} -gt 0 ] && pattern+=(-o)
    pattern+=(-iname "*.$ext")
done
mapfile -d '' sources < <(find "$folder" -type f \( "${pattern[@]}" \) -print0 | sort -z)
echo "${#sources[@]} sources, formats: ${formats[*]}"

# The options both builds read: the defaults, whatever the desktop program saved.
printf '' > "$work/options.ini"

# The hashes of a folder's files. A TIFF file carries the time it was
# written (its DateTime tag), which is masked out.
hashes()
{
    [ -d "$1" ] || return 0
    (cd "$1" && find . -type f -print0 | sort -z | while IFS= read -r -d '' file; do
        if [[ "$file" == *.tif ]]; then
            printf '%s  %s\n' "$(perl -0777 -pe 's/\d{4}:\d\d:\d\d \d\d:\d\d:\d\d/0000:00:00 00:00:00/g' "$file" |
                sha256sum | cut -d' ' -f1)" "$file"
        else
            sha256sum "$file"
        fi
    done)
}

differ=0 outputs=0
for format in "${formats[@]}"; do
    for side in old new; do
        converter="$old"; [ "$side" = new ] && converter="$new"
        # The tree under the folder is kept, and a second source of the same
        # name in one folder ("a.png", "a.bmp") is renamed alike by both builds.
        "$converter" --options "$work/options.ini" --to "$format" --out "$work/$side/$format" \
            --keep-tree "$folder" --existing rename -j "${JOBS:-$(nproc)}" "${sources[@]}" > /dev/null 2>&1 || true
    done
    while IFS= read -r line; do
        differ=$((differ + 1)); echo "DIFFERS: $format $line"
    done < <(diff <(hashes "$work/old/$format") <(hashes "$work/new/$format") |
             sed -n 's/^[<>] [0-9a-f]*  //p' | sort -u)
    count="$(find "$work/new/$format" -type f 2>/dev/null | wc -l)"
    outputs=$((outputs + count))
    echo "$format: $count outputs"
done
echo "outputs: $outputs, differing: $differ"
[ "$differ" -eq 0 ]
