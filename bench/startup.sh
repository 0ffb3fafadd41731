#!/usr/bin/env bash
# Start-up time and resident memory of the real program in a seeded home (a returning user's:
# 19,965 cached channels and a 2,000-channel guide cache, see seed_home.py), beside the floor of
# a minimal Qt Quick program (qml_floor), median of several runs, ratios printed at the end.
#   start -> first frame, start -> ready (the cached channel list is loaded);
#   VmRSS and VmHWM once the cached guide is in memory (the floor: once its first frame is up),
#   after a settle of 1 s.
# Both run in a real window on a virtual X server (xcb, OpenGL through Mesa, as on a TV box
# without its GPU); VESKO_BENCH_QPA=offscreen runs them without one. Each run is in a network
# namespace of its own where it can (unshare -n), so nothing leaves the machine.
# Usage: bench/startup.sh [build-dir] [runs] [channels] [guide channels]
set -euo pipefail
build=${1:-build/release}
runs=${2:-7}
channels=${3:-19965}
guide=${4:-2000}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
xvfb=
trap '[ -n "${VESKO_BENCH_KEEP:-}" ] || rm -rf "$work"; [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true' EXIT

qpa=${VESKO_BENCH_QPA:-xcb}
if [ "$qpa" = xcb ]; then
    display=99
    while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
    Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >/dev/null 2>&1 &
    xvfb=$!
    export DISPLAY=":$display"
    for _ in $(seq 1 100); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.05; done
fi

isolate=()
# Loopback stays up inside, so the seeded addresses on 127.0.0.1 are refused as on any machine.
if unshare -n ip link set lo up 2>/dev/null; then
    isolate=(unshare -n sh -c 'ip link set lo up && exec "$@"' sh)
fi

seed="$work/seed"
python3 "$here/seed_home.py" "$seed" "$channels" "$guide"

# run NAME LINE CMD...: starts CMD, waits for "probe LINE", then reads its memory.
# Prints "first ready rss hwm" (ms from start, kB).
run() {
    local out=$1 wait_for=$2; shift 2
    local t0 pid f r rss hwm
    t0=$(date +%s%3N)
    QT_QPA_PLATFORM=$qpa VESKO_STARTUP_PROBE=1 timeout 60 "${isolate[@]}" "$@" >"$out" 2>&1 &
    pid=$!
    for _ in $(seq 1 600); do
        grep -q "^probe $wait_for" "$out" 2>/dev/null && break
        sleep 0.05
    done
    sleep 1
    # The program itself: timeout's child (unshare and sh exec into it).
    local p
    p=$(pgrep -P "$pid" | head -1 || true)
    p=${p:-$pid}
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    hwm=$(awk '/^VmHWM/ {print $2}' "/proc/$p/status" 2>/dev/null || echo 0)
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    f=$(awk -v t0="$t0" '/^probe first-frame/ {print $3 - t0; exit}' "$out")
    r=$(awk -v t0="$t0" '/^probe ready/ {print $3 - t0; exit}' "$out")
    echo "${f:-0} ${r:-0} ${rss:-0} ${hwm:-0}"
}

median() { printf '%s\n' "$@" | sort -n | awk '{a[NR]=$1} END {if (NR==0) print "n/a"; else print a[int((NR+1)/2)]}'; }

vf=(); vr=(); vrss=(); vhwm=(); ff=(); frss=(); fhwm=()
for i in $(seq 1 "$runs"); do
    home="$work/home$i"
    data="$home/.local/share/Vesko/Vesko TV"
    mkdir -p "$data"
    cp "$seed"/* "$data/"
    read -r f r rss hwm < <(HOME="$home" run "$work/vesko$i.txt" guide "$build/vesko_tv")
    vf+=("$f"); vr+=("$r"); vrss+=("$rss"); vhwm+=("$hwm")
    read -r f _ rss hwm < <(HOME="$home" run "$work/floor$i.txt" first-frame "$build/bench/qml_floor")
    ff+=("$f"); frss+=("$rss"); fhwm+=("$hwm")
done

mvf=$(median "${vf[@]}"); mvr=$(median "${vr[@]}"); mvrss=$(median "${vrss[@]}"); mvhwm=$(median "${vhwm[@]}")
mff=$(median "${ff[@]}"); mfrss=$(median "${frss[@]}"); mfhwm=$(median "${fhwm[@]}")
echo "platform: $qpa; runs: $runs, home: $channels cached channels, guide cache of $guide channels ($(du -h "$seed/epg.json" | cut -f1))"
echo "vesko first frame (ms, median): $mvf"
echo "vesko ready (ms, median): $mvr"
echo "vesko VmRSS / VmHWM with the guide loaded (MB, median): $((mvrss / 1024)) / $((mvhwm / 1024))"
echo "floor first frame (ms, median): $mff"
echo "floor VmRSS / VmHWM (MB, median): $((mfrss / 1024)) / $((mfhwm / 1024))"
awk -v a="$mvr" -v b="$mff" 'BEGIN { if (b > 0) printf "ratio start->ready / floor first frame (aim <= 2): %.2f\n", a / b }'
awk -v a="$mvf" -v b="$mff" 'BEGIN { if (b > 0) printf "ratio start->first frame / floor first frame: %.2f\n", a / b }'
awk -v a="$mvrss" -v b="$mfrss" 'BEGIN { if (b > 0) printf "ratio resident memory / floor (aim <= 1.5): %.2f\n", a / b }'
