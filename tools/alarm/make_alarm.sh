#!/usr/bin/env bash
# Makes assets/alarm.wav: a short warning signal of two alternating tones that climb in three
# steps (about 1.6 s, 22.05 kHz mono, 16-bit); the same sox makes the same bytes every time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="${1:-$here/../../assets/alarm.wav}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

rate=22050
parts=()
step=0
# Each step: a low tone, a high tone a fifth above, a short gap; every step a whole tone higher.
for low in 660 740 830; do
    high=$(( low * 3 / 2 ))
    for f in "$low" "$high"; do
        part="$work/p$step.wav"
        # Amplitude-modulated at three times its pitch: the side tones make it harsher and easier
        # to hear on small speakers than a bare sine.
        sox -D -n -r "$rate" -c 1 -b 16 "$part" synth 0.22 sine "$f" synth 0.22 sine amod "$((f * 3))" \
            fade t 0.01 0.22 0.03 gain -4
        parts+=("$part")
        step=$((step + 1))
    done
    gap="$work/g$step.wav"
    sox -D -n -r "$rate" -c 1 -b 16 "$gap" trim 0 0.08
    parts+=("$gap")
done
# -D: no dither, so the output is the same bytes on every run.
sox -D "${parts[@]}" "$out" norm -3
echo "wrote $out ($(stat -c %s "$out") bytes, $(soxi -D "$out") s)"
