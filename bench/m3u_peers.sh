#!/usr/bin/env bash
# Playlist parsing against two JavaScript peers on the same files, in the same run.
#
#   bench/m3u_peers.sh BUILD_DIR
#
# BUILD_DIR holds a Release build of bench_m3u. The peers (npm "iptv-playlist-parser" and
# "@iptv/playlist") are installed into a scratch folder under /tmp. Inputs: the real playlists of
# ../shared/data/iptv/streams joined into one file, and the generated 100,000-entry playlist
# (bench/gen_m3u.py, fixed seed). Ours is parse + tag of every channel; the peers only parse.
# Then the program's load of a cached playlist (read, parse, tag, index by name) on the 100,000-
# and a 1,000,000-entry list: the peak memory it adds against the file's size, read in pieces as
# the program does and, beside it, the former way (all bytes, then all text).
set -euo pipefail
build=${1:?usage: m3u_peers.sh BUILD_DIR}
src=$(cd "$(dirname "$0")/.." && pwd)
work=/tmp/vesko_m3u_peers
mkdir -p "$work"

if [ ! -d "$work/node_modules/iptv-playlist-parser" ] || [ ! -d "$work/node_modules/@iptv/playlist" ]; then
    (cd "$work" && npm init -y >/dev/null && npm install --silent iptv-playlist-parser @iptv/playlist >/dev/null)
fi

gen=/tmp/vesko_bench/m3u_100k.m3u
[ -f "$gen" ] || { mkdir -p /tmp/vesko_bench; python3 "$src/bench/gen_m3u.py" "$gen"; }
real=$work/real_joined.m3u
cat "$src"/../shared/data/iptv/streams/*.m3u > "$real"

cat > "$work/peers.mjs" <<'JS'
import fs from 'node:fs';
import { createRequire } from 'node:module';
const require = createRequire(import.meta.url);
const parserA = require('iptv-playlist-parser');
const B = await import('@iptv/playlist');
const parseB = B.parseM3U ?? B.parse ?? B.default?.parseM3U;
function best(f, text, reps) {
  let min = Infinity, n = 0;
  for (let i = 0; i < reps; i++) {
    const t0 = process.hrtime.bigint();
    const r = f(text);
    const ms = Number(process.hrtime.bigint() - t0) / 1e6;
    n = (r.items ?? r.channels ?? r).length;
    min = Math.min(min, ms);
  }
  return [min, n];
}
const out = {};
for (const file of process.argv.slice(2)) {
  const text = fs.readFileSync(file, 'utf8');
  out[file] = {
    'iptv-playlist-parser': best(t => parserA.parse(t), text, 5),
    '@iptv/playlist': best(t => parseB(t), text, 5),
  };
}
console.log(JSON.stringify(out));
JS

ours() { # file -> best milliseconds of parse+tag over 5 runs
    VESKO_BENCH_M3U=$1 "$build/bench/bench_m3u" --benchmark_filter='BM_ParseTag100k$' \
        --benchmark_repetitions=5 --benchmark_format=json 2>/dev/null |
        python3 -c 'import json,sys; d=json.load(sys.stdin); print(min(b["real_time"] for b in d["benchmarks"] if b.get("run_type")=="iteration"))'
}

peers=$(cd "$work" && node peers.mjs "$real" "$gen")
for f in "$real" "$gen"; do
    o=$(ours "$f")
    python3 - "$f" "$o" "$peers" <<'PY'
import json, sys
f, ours, peers = sys.argv[1], float(sys.argv[2]), json.loads(sys.argv[3])[sys.argv[1]]
print(f"{f}: ours parse+tag {ours:.0f} ms")
for name, (ms, n) in peers.items():
    print(f"  {name:22s} parse {ms:8.0f} ms ({n} items)  ratio peer/ours {ms/ours:5.2f}x")
PY
done

big=/tmp/vesko_bench/m3u_1m.m3u
[ -f "$big" ] || python3 "$src/bench/gen_m3u.py" "$big" 1000000
for f in "$gen" "$big"; do
    for way in pieces whole; do
        "$build/bench/bench_m3u" --load "$f" $([ "$way" = whole ] && echo --whole) | head -1 |
            awk '{for (i = 1; i <= NF; i++) {split($i, kv, "="); v[kv[1]] = kv[2]}}
                 END {printf "%s: load (%s) peak memory / file size %sx read+parse+tag, %sx with the index by name (%s MB for %s MB, %s channels)\n",
                      v["file"], v["way"], v["ratio_parse_tag"], v["ratio_with_index"], v["peak_growth_mb_with_index"], v["file_mb"], v["channels"]}'
    done
done
