#!/usr/bin/env bash
# The home screen with the clock, the weather and a red alert against loopback fakes.
#
#   tools/alert_trial.sh [-b build-dir] [-o out-dir] [-l uk|ru|en] [-s size 0..2]
set -euo pipefail
build=build/release; out=shots/alert; lang=uk; size=1
while getopts "b:o:l:s:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;; s) size=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/alert_trial" "$out" "$lang" "$size"
