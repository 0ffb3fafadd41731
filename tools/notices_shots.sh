#!/usr/bin/env bash
# Pictures of the vendor's announcement bar, message, news list and update dialog (mid-download),
# drawn by the real interface on a virtual display.
#
#   tools/notices_shots.sh [-b build-dir] [-o out-dir] [-l ru|uk|en]
set -euo pipefail
build=build/release; out=shots/notices; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) exit 2 ;;
    esac
done
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home xvfb-run -a -s "-screen 0 1280x720x24" "$build/notices_gallery" "$out" "$lang"
