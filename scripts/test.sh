#!/usr/bin/env bash
# Installs what is missing, builds everything (Release) and runs the whole test suite through
# CTest; then the core library's tests (parsers, clients, services) under AddressSanitizer +
# UndefinedBehaviorSanitizer, and a short run of every fuzz target. VESKO_FULL_ASAN=1 runs the
# whole suite under the sanitizers instead (slow on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh

jobs=$(nproc)
# Compiler cache keyed on paths relative to the checkout, so clones in other folders share it.
export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
cmake --preset release >/dev/null
cmake --build --preset release -j "$jobs"
ctest --preset release -j "$jobs"

if [ "${VESKO_SKIP_ASAN:-0}" != 1 ]; then
    cmake --preset asan >/dev/null
    if [ "${VESKO_FULL_ASAN:-0}" = 1 ]; then
        cmake --build --preset asan -j "$jobs"
        label=()
    else
        cmake --build --preset asan -j "$jobs" --target core_tests
        label=(-L core)
    fi
    ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$PWD/tools/lsan.supp \
        ctest --preset asan -j "$jobs" "${label[@]}"
fi

if [ "${VESKO_SKIP_FUZZ:-0}" != 1 ] && [ -f fuzz/CMakeLists.txt ]; then
    cmake --preset fuzz >/dev/null
    cmake --build --preset fuzz -j "$jobs" --target fuzz_targets
    bash fuzz/smoke.sh build/fuzz
fi
