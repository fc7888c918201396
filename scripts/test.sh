#!/usr/bin/env bash
# Installs the dependencies, builds Rastiva with its tests and runs them all.
# Usage: scripts/test.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
shift || true

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja "$@"
cmake --build "$build" -j "$(nproc)"
# The desktop program's tests draw windows without a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
