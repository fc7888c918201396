#!/usr/bin/env bash
# Builds what runs on several threads at once with ThreadSanitizer and runs
# it: the tests of the desktop program's worker and preview, the converter's
# tests (its -j runs included), the picture registry's and the plug-in
# loader's tests, and the converter with two workers over the shared test
# corpus when it is there. Any race report fails the run.
# Usage: scripts/tsan.sh [build-folder] [extra cmake arguments...]
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
build="${1:-build-tsan}"
shift || true

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DRASTIVA_TSAN=ON -DRASTIVA_BUILD_BENCH=OFF "$@"
cmake --build "$build" -j "$(nproc)" --target rastiva-convert rastiva-jp2 test_platform test_engine test_cli \
    test_app_BatchRunTest test_app_PreviewTest

# halt_on_error: the first race ends the process with TSan's exit code, so a
# report can never scroll past unnoticed.
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:die_after_fork=0:suppressions=$root/.ci/tsan.supp"
export QT_QPA_PLATFORM=offscreen
# The test programs run one after the other from the program folder, as
# CTest runs them; each test program of a library runs its threaded tests.
cd "$build/bin"
./test_app_BatchRunTest
./test_app_PreviewTest
./test_platform --gtest_filter='PictureRegistryTest.*'
./test_engine --gtest_filter='PluginLoaderTest.*:PluginRegistry.*:PluginScan.*:SettingsFile.*'
./test_cli
cd "$root"

testdata="$root/../shared/testdata"
if [ -d "$testdata" ]; then
    # Every file of the corpus with two workers; files that fail are fine
    # here (the corpus holds damaged files on purpose), races are not.
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
    status=0
    find "$testdata" -type f -print0 |
        "$build/bin/rastiva-convert" --files-from - --null --to bmp --out "$out" --keep-tree "$testdata" -j 2 \
            >"$out/convert.log" 2>&1 || status=$?
    tail -6 "$out/convert.log"
    if [ "$status" -gt 1 ]; then
        echo "rastiva-convert over the corpus ended with status $status:" >&2
        grep -A40 'ThreadSanitizer' "$out/convert.log" | head -80 >&2 || true
        exit 1
    fi
fi
echo "ThreadSanitizer: no race found"
