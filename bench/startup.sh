#!/usr/bin/env bash
# Start-up time of the real program: from process start to the first frame and to "ready"
# (the application state has loaded the cached channel list), median of several runs.
# Usage: bench/startup.sh [build-dir] [runs]
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
bin="$build/vesko_tv"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

first=(); ready=()
for i in $(seq 1 "$runs"); do
    mkdir -p "$work/home$i"
    out="$work/run$i.txt"
    t0=$(date +%s%3N)
    HOME="$work/home$i" QT_QPA_PLATFORM=offscreen VESKO_STARTUP_PROBE=1 timeout 30 "$bin" >"$out" 2>&1 &
    pid=$!
    for _ in $(seq 1 300); do
        grep -q "^probe ready" "$out" 2>/dev/null && break
        sleep 0.05
    done
    kill $pid 2>/dev/null || true
    wait $pid 2>/dev/null || true
    f=$(awk -v t0="$t0" '/^probe first-frame/ {print $3 - t0}' "$out")
    r=$(awk -v t0="$t0" '/^probe ready/ {print $3 - t0}' "$out")
    [ -n "$f" ] && first+=("$f")
    [ -n "$r" ] && ready+=("$r")
done
median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else print a[int((NR+1)/2)]}'; }
echo "runs: $runs"
echo "first frame (ms, median): $(median "${first[@]}")"
echo "ready (ms, median): $(median "${ready[@]}")"
