#!/usr/bin/env bash
# Starts the real program the way a newcomer would (fresh HOME, Ukrainian system language) under
# a virtual X server, checks that its window titled "Vesko TV" appears and draws something,
# and that the process is still alive a few seconds later.
set -euo pipefail
build=$1
bin="$build/vesko_tv"
[ -x "$bin" ] || { echo "no program at $bin"; exit 1; }
xvfb="$(dirname "$0")/../../scripts/xvfb.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cat > "$work/inner.sh" <<'INNER'
set -u
bin=$1; work=$2
HOME="$work/home" LANGUAGE=uk LANG=uk_UA.UTF-8 "$bin" >"$work/out.txt" 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 100); do
    wid=$(xdotool search --name "^Vesko TV$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
done
if [ -z "$wid" ]; then echo "no window titled Vesko TV"; cat "$work/out.txt"; kill $pid 2>/dev/null; exit 1; fi
sleep 3
if ! kill -0 $pid 2>/dev/null; then echo "the program ended early"; cat "$work/out.txt"; exit 1; fi
import -window root "$work/shot.png"
kill $pid; wait $pid 2>/dev/null
dev=$(convert "$work/shot.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
echo "screenshot standard deviation: $dev"
awk -v d="$dev" 'BEGIN { exit !(d > 0.01) }' || { echo "the screen is blank"; exit 1; }
INNER
mkdir -p "$work/home"
# shellcheck source=offline_home.sh
source "$(dirname "$0")/offline_home.sh"
offline_home "$work/home"
"${offline[@]}" bash "$xvfb" 1280x800 bash "$work/inner.sh" "$bin" "$work"
echo "smoke: ok"
