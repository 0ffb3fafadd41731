#!/usr/bin/env bash
# The media server found, logged in to and browsed, an episode and a local video resumed, as a new
# user meets them, driven by keys against a loopback fake of the media server; a screenshot at each
# level (see tools/movies_trial/main.cpp).
#
#   tools/movies_trial.sh [-b build-dir] [-o out-dir] [-l ru|uk|en]
set -euo pipefail
build=build/release; out=shots/movies; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/movies_trial" "$out" "$lang"
