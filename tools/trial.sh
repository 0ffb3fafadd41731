#!/usr/bin/env bash
# Runs one of the review tools built beside the program (tv_trial, settings_trial, alert_trial,
# dialog_gallery, notices_gallery, …) on a virtual display with a home folder of its own, so the
# person's own settings and the tool's never meet. Software OpenGL gives the same picture with or
# without a GPU.
#
#   tools/trial.sh TOOL [-b build-dir] [-o out-dir] [-l ru|uk|en] [more arguments for the tool]
set -euo pipefail
usage="usage: tools/trial.sh TOOL [-b build-dir] [-o out-dir] [-l ru|uk|en] [more arguments]"
tool=${1:?$usage}
shift
build=build/release; out=shots/$tool; lang=uk
while getopts "b:o:l:" opt; do
    case $opt in
        b) build=$OPTARG ;; o) out=$OPTARG ;; l) lang=$OPTARG ;;
        *) echo "$usage" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))
[ -x "$build/$tool" ] || { echo "no $build/$tool: build it first (ninja -C $build $tool)" >&2; exit 2; }
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
HOME=$home LIBGL_ALWAYS_SOFTWARE=1 bash "$(dirname "$0")/../scripts/xvfb.sh" 1280x720 "$build/$tool" "$out" "$lang" "$@"
