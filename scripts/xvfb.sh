#!/usr/bin/env bash
# Runs a command on a virtual X server of its own and passes on its exit status:
#
#   scripts/xvfb.sh WIDTHxHEIGHT command [arguments…]
#
# The server picks a free display itself (-displayfd) and names it only once it accepts
# connections. `xvfb-run -a` instead guesses a number from the lock files in /tmp before its
# server starts, so tests started at the same moment can guess the same one (locks left behind by
# killed servers make every run guess from the same number), and a test was once told a display
# it could not connect to.
set -euo pipefail
geometry=${1:?usage: scripts/xvfb.sh WIDTHxHEIGHT command [arguments…]}
shift
[ $# -gt 0 ] || { echo "usage: scripts/xvfb.sh WIDTHxHEIGHT command [arguments…]" >&2; exit 2; }
command -v Xvfb >/dev/null || { echo "Xvfb is missing (apt-get install xvfb xauth)" >&2; exit 2; }

dir=$(mktemp -d)
server=""
cleanup() {
    if [ -n "$server" ]; then
        kill "$server" 2>/dev/null || true
        wait "$server" 2>/dev/null || true
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# The server reads every cookie in its file whatever display it names; the client's entry must
# name the display, which is known only once the server has chosen it.
cookie=$(mcookie)
: >"$dir/auth"
xauth -q -f "$dir/auth" add :0 . "$cookie"
mkfifo "$dir/display"
Xvfb -displayfd 3 -auth "$dir/auth" -nolisten tcp -screen 0 "${geometry}x24" 3>"$dir/display" 2>"$dir/server.log" &
server=$!
number=""
read -r -t 60 number <"$dir/display" || true
if [ -z "$number" ]; then
    echo "the virtual X server did not start:" >&2
    cat "$dir/server.log" >&2
    exit 1
fi
xauth -q -f "$dir/auth" add ":$number" . "$cookie"

set +e
DISPLAY=":$number" XAUTHORITY="$dir/auth" "$@"
status=$?
set -e
exit $status
