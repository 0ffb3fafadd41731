#!/usr/bin/env bash
# The TV page and the player as a new user meets them, driven by keys against loopback fakes of
# the test playlist and the guide; a screenshot at every step (see tools/tv_trial/main.cpp).
#
#   tools/tv_trial.sh [-b build-dir] [-o out-dir] [-l ru|uk|en]
set -euo pipefail
build=build/release; out=shots/tv; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/tv_trial" "$out" "$lang"
