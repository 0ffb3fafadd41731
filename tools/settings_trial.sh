#!/usr/bin/env bash
# The intro, the terms page and every row of the settings page as a new user meets them, driven by
# keys against loopback fakes of the test playlist, the radio directory and a media server; a
# screenshot at the main steps (see tools/settings_trial/main.cpp).
#
#   tools/settings_trial.sh [-b build-dir] [-o out-dir] [-l ru|uk|en]
set -euo pipefail
build=build/release; out=shots/settings; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 xvfb-run -a -s "-screen 0 1280x720x24" "$build/settings_trial" "$out" "$lang"
