#!/usr/bin/env bash
# Playback figures of the TV in the real interface on a virtual X server (see tv_playback.cpp):
# OK on a card to the first frame for loopback MPEG-TS and HLS beside the mpv command-line player,
# zapping, and resident memory over 200 zaps. Needs ffmpeg, Xvfb and the mpv player (Debian
# package "mpv": apt-get install mpv), which this script does not install.
# Usage: bench/tv_playback.sh [build-dir] [runs, default 10] [zaps, default 200]
set -euo pipefail
build=${1:-build/release}
shift || true
command -v mpv > /dev/null || { echo "mpv is missing (Debian package mpv)" >&2; exit 1; }
echo "machine: $(nproc) cores; uptime before: $(uptime)"
mpv --version | head -n 1
LIBGL_ALWAYS_SOFTWARE=1 bash "$(dirname "$0")/../scripts/xvfb.sh" 1280x720 "$build/bench/tv_playback" "$@"
echo "uptime after: $(uptime)"
