#!/usr/bin/env bash
# Starts the program under a virtual X server with a temporary HOME, presses keys and writes
# PNG screenshots: what a person in front of the screen sees.
#
#   tools/screenshot.sh [-b build-dir] [-s settings.json] [-f file]... [-o out-dir] [-w seconds] [-g WxH] STEP...
#
# -f copies a file into the data directory beside the settings (a playlist cache, a guide), so a
# run can start with channels without downloading anything.
#
# A STEP is an xdotool key name (Right, Down, Return, Escape, BackSpace…), "shot" to save a
# screenshot, "sleep:N" to wait N seconds, or "type:TEXT" to type text. A screenshot is also saved
# once the window is up and after the last step.
set -euo pipefail
build=build/release; settings=""; out=screenshots; wait_s=3; geometry=1280x720; files=()
while getopts "b:s:f:o:w:g:" opt; do
    case $opt in
        b) build=$OPTARG ;; s) settings=$OPTARG ;; o) out=$OPTARG ;; w) wait_s=$OPTARG ;; g) geometry=$OPTARG ;;
        f) files+=("$OPTARG") ;;
        *) exit 2 ;;
    esac
done
shift $((OPTIND - 1))
bin=$(realpath "$build/vesko_tv")
mkdir -p "$out"; out=$(realpath "$out")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.local/share/Vesko/Vesko TV"
[ -n "$settings" ] && cp "$settings" "$work/home/.local/share/Vesko/Vesko TV/settings.json"
for f in ${files[@]+"${files[@]}"}; do cp "$f" "$work/home/.local/share/Vesko/Vesko TV/"; done

cat > "$work/inner.sh" <<'INNER'
set -eu
bin=$1; work=$2; out=$3; wait_s=$4; shift 4
HOME="$work/home" LANGUAGE=${LANGUAGE:-uk} "$bin" >"$work/log.txt" 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 150); do
    wid=$(xdotool search --name "^Vesko TV$" 2>/dev/null | head -n1) || true
    [ -n "$wid" ] && break
    kill -0 $pid 2>/dev/null || { echo "the program ended:"; cat "$work/log.txt"; exit 1; }
    sleep 0.2
done
[ -n "$wid" ] || { echo "no window"; exit 1; }
sleep "$wait_s"
xdotool windowfocus --sync "$wid" 2>/dev/null || true
n=0
shot() { n=$((n + 1)); f=$(printf '%s/%02d.png' "$out" $n); import -window root "$f"; echo "$f"; }
shot
for step in "$@"; do
    case $step in
        shot) shot ;;
        sleep:*) sleep "${step#sleep:}" ;;
        type:*) xdotool type --delay 60 "${step#type:}"; sleep 0.3 ;;
        *) xdotool key "$step"; sleep 0.5 ;;
    esac
done
shot
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true
INNER
bash "$(dirname "$0")/../scripts/xvfb.sh" "$geometry" bash "$work/inner.sh" "$bin" "$work" "$out" "$wait_s" "$@"
