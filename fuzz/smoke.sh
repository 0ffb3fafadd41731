#!/usr/bin/env bash
# A short run of every fuzz target (CI); longer runs are done by hand:
#   build/fuzz/fuzz/fuzz_m3u -max_total_time=600 corpus/
# Each run starts from the target's committed seeds in fuzz/corpus/<target>/ when there are any
# (inputs that once failed stay there, so the short run always tries them again).
# Usage: fuzz/smoke.sh build-dir [seconds-per-target]
set -euo pipefail
build=$1
secs=${2:-20}
seeds=$(cd "$(dirname "$0")" && pwd)/corpus
found=0
for t in "$build"/fuzz/fuzz_*; do
    [ -f "$t" ] && [ -x "$t" ] || continue
    found=1
    corpus=$(mktemp -d)
    if [ -d "$seeds/$(basename "$t")" ]; then
        cp "$seeds/$(basename "$t")"/* "$corpus"/
    fi
    echo "fuzz: $(basename "$t") for ${secs}s ($(ls "$corpus" | wc -l) seeds)"
    ASAN_OPTIONS=detect_leaks=0 "$t" -max_total_time="$secs" -rss_limit_mb=2048 -max_len=65536 "$corpus" \
        >"$corpus.log" 2>&1 || { tail -40 "$corpus.log"; rm -rf "$corpus" "$corpus.log"; exit 1; }
    grep -E "^#[0-9]+.*(DONE|pulse)" "$corpus.log" | tail -1 || true
    rm -rf "$corpus" "$corpus.log"
done
[ $found = 1 ] || { echo "no fuzz targets under $build/fuzz"; exit 1; }
echo "fuzz smoke: ok"
