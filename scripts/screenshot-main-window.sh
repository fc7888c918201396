#!/usr/bin/env bash
# Takes the picture of the main window shown in the README, on a virtual
# X display. Usage: scripts/screenshot-main-window.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build}
cmake --build "$BUILD" --target rastiva_screenshot rastiva_screenshot_run
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bin/rastiva_screenshot" docs/main-window.png
echo "wrote docs/main-window.png"
env -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x800x24" "$BUILD/bin/rastiva_screenshot_run" docs
echo "wrote docs/options-jpeg.png, docs/options-png.png, docs/options-global.png and docs/summary.png"
