#!/usr/bin/env bash
# Installs what is missing, builds everything (Release), checks the formatting, lints the QML,
# builds the host's Windows layer with mingw-w64 and runs the whole test suite through CTest; then
# the whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer (with leak checks),
# and a short run of every fuzz target.
# VESKO_ASAN_CORE_ONLY=1 limits the sanitizer run to the core library's tests; VESKO_SKIP_ASAN=1
# and VESKO_SKIP_FUZZ=1 leave those steps out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
# Compiler cache keyed on paths relative to the checkout, so clones in other folders share it.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
# The code keeps the form .clang-format gives it, every QML module lints clean, and the host's
# Windows layer builds with mingw-w64.
bash scripts/check_format.sh
cmake --build --preset release --target all_qmllint
bash scripts/check_win32.sh
ctest --preset release -j "$jobs"

if [ "${VESKO_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan >/dev/null
    if [ "${VESKO_ASAN_CORE_ONLY:-0}" = 1 ]; then
        cmake --build --preset asan -j "$jobs" --target core_tests
        label=(-L core)
    else
        cmake --build --preset asan -j "$jobs"
        label=()
    fi
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
        ctest --preset asan -j "$jobs" "${label[@]}"
fi

if [ "${VESKO_SKIP_FUZZ:-0}" != 1 ] && [ -f fuzz/CMakeLists.txt ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
    bash fuzz/smoke.sh build/fuzz
fi
