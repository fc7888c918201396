#!/usr/bin/env bash
# Takes the pictures of the desktop program shown in the README and the help,
# on a virtual X display, from real image files in a temporary folder: photos
# of the test corpus when it is there, else pictures made by ImageMagick.
# Usage: scripts/screenshot-main-window.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
TESTDATA=${RASTIVA_TESTDATA_DIR:-../shared/testdata}
cmake --build "$BUILD" --target rastiva_screenshot rastiva_screenshot_run

PICTURES=$(mktemp -d /tmp/rastiva-pictures.XXXXXX)
trap 'rm -rf "$PICTURES"' EXIT
if [ -f "$TESTDATA/jpeg/pillow/xmp_test.jpg" ]; then
  cp "$TESTDATA/jpeg/pillow/xmp_test.jpg" "$PICTURES/pavement-photo.jpg"
  cp "$TESTDATA/tiff/image-rs/reference/testsuite/mandrill.tiff.png" "$PICTURES/mandrill-photo.png"
  cp "$TESTDATA/tiff/pillow/tiff_adobe_deflate.tif" "$PICTURES/"
  cp "$TESTDATA/jpeg/pillow/icc_profile_big.jpg" "$PICTURES/"
else
  convert-im6.q16 rose: -resize 400% "$PICTURES/rose-photo.jpg"
  convert-im6.q16 wizard: "$PICTURES/wizard.tif"
fi
convert-im6.q16 logo: -resize 50% "$PICTURES/logo.gif"
convert-im6.q16 -size 320x200 plasma:fractal -blur 0x2 "$PICTURES/plasma.bmp"
convert-im6.q16 -size 256x256 gradient:navy-gold "$PICTURES/gradient.pcx"
convert-im6.q16 granite: "$PICTURES/granite.tga"

shoot() {
  env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1440x900x24" "$BUILD/bin/rastiva_screenshot" "$1" "$2" "$PICTURES"
  echo "wrote $1"
}
shoot docs/main-window.png main
shoot docs/preview.png preview
shoot docs/about.png about
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bin/rastiva_screenshot_run" docs
echo "wrote docs/options-jpeg.png, docs/options-png.png, docs/options-global.png and docs/summary.png"
