#!/usr/bin/env bash
# Frame times of the TV page while Down is held in "All channels" (see tv_frames.cpp), in a real
# window on a virtual X server of the program's usual size.
# Usage: bench/tv_frames.sh [build-dir] [channels] [seconds held] [repeat rate in Hz]
set -euo pipefail
build=${1:-build/release}
shift || true
exec bash "$(dirname "$0")/../scripts/xvfb.sh" 1280x720 "$build/bench/tv_frames" "$@"
