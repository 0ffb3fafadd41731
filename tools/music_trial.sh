#!/usr/bin/env bash
# Songs, radio, favourites, the light show, the disco page and the mini player as a new user meets
# them, driven by keys against generated songs and loopback fakes of the radio directory and its
# stations; a screenshot at the main steps (see tools/music_trial/main.cpp).
#
#   tools/music_trial.sh [-b build-dir] [-o out-dir] [-l ru|uk|en]
set -euo pipefail
build=build/release; out=shots/music; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/music_trial" "$out" "$lang"
