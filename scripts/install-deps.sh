#!/usr/bin/env bash
# Installs everything Rastiva needs to build, test and benchmark on Debian 12.
# Safe to run more than once: apt-get skips what is already there.
set -euo pipefail

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

PACKAGES=(
  # toolchain
  g++ cmake ninja-build pkg-config bc
  # libraries the program links
  zlib1g-dev libjpeg62-turbo-dev libtiff-dev libopenjp2-7-dev
  libwmf-dev libemf2svg-dev librsvg2-dev # metafile playback
  libexiv2-dev # EXIF orientation and metadata copying
  qt6-base-dev qt6-svg-dev libgl-dev libcli11-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # independent tools the tests cross-check against
  imagemagick graphicsmagick libvips-tools netpbm libwmf-bin emf2svg
  libmagickcore-6.q16-6-extra # ImageMagick's WMF reader, one of the metafile cross-checks
  fonts-urw-base35 # libwmf refuses to render any metafile without its standard fonts
  giflib-tools libgif-dev libpng-dev libpng-tools libtiff-tools libjpeg-turbo-progs
  icoutils # icotool, to list and extract icons
  exiv2 libimage-exiftool-perl # set and read back EXIF, XMP and ICC tags
  libopenjp2-tools # opj_compress, opj_decompress: JPEG 2000 made and read by OpenJPEG's own tools
  locales # the locale data the JPEG 2000 test builds a comma locale from
  # the README's large-batch recipes, which the converter's tests run
  parallel jq
  # the readers' fuzz targets (scripts/fuzz.sh)
  clang libclang-rt-14-dev libfuzzer-14-dev
  # a display for the desktop program's tests and screenshots
  xvfb xauth fonts-dejavu-core
)

export DEBIAN_FRONTEND=noninteractive
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
