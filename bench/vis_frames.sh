#!/usr/bin/env bash
# Frame times of the light show and the interface thread's load with it full screen (see
# vis_frames.cpp), in real windows on a virtual X server of full-HD size.
# Usage: bench/vis_frames.sh [build-dir] [seconds of the load run]
set -euo pipefail
build=${1:-build/release}
shift || true
exec bash "$(dirname "$0")/../scripts/xvfb.sh" 1920x1080 "$build/bench/vis_frames" "$@"
