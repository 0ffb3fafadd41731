#!/usr/bin/env bash
# Guide parsing figures side by side with libxml2's streaming reader (xmllint --stream) and the
# npm parser @iptv/xmltv (which reads the whole file into one string): the real guides of
# ../shared/data/xmltv (read in place; the largest is also repeated to 8 MB, the size of a real
# national guide), a generated 200 MB guide and, with --big, a generated 1 GB one with the memory
# growth against the 200 MB one. The ratios are of CPU seconds in the same run (the median of
# interleaved runs; more with VESKO_BENCH_RUNS).
#
#   bench/bench_xmltv.sh BUILD_DIR [WORK_DIR] [--big]
#
# BUILD_DIR holds bench/bench_xmltv (a Release build). WORK_DIR (default /tmp/vesko-xmltv-bench)
# receives the generated guides and a scratch npm folder. --big adds the 1 GB guide and the
# download path over a loopback HTTP server.
set -euo pipefail

build=${1:?build dir}
work=/tmp/vesko-xmltv-bench
[[ ${2:-} && ${2:-} != --big ]] && work=$2
big=0
for a in "$@"; do [[ $a == --big ]] && big=1; done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=serve_dir.sh
source "$here/serve_dir.sh"
bin=$build/bench/bench_xmltv
shared=$here/../../shared/data/xmltv
runs=${VESKO_BENCH_RUNS:-3}
mkdir -p "$work"

guide=$work/guide200.xml
[[ -f $guide && -f $guide.gz ]] || python3 "$here/gen_xmltv.py" --size-mb 200 --out "$guide" --gzip
mb=$(python3 -c "import os,sys; print(os.path.getsize(sys.argv[1])/1048576)" "$guide")

# Wall seconds, peak resident memory (MB) and CPU seconds (user + system) of a command, from
# GNU time. On a shared machine the CPU seconds are the steadier figure.
measure() {
    local log=$work/time.log
    /usr/bin/time -f 'wall=%e rss_kb=%M user=%U sys=%S' -o "$log" "$@" > "$work/out.log" \
        || { cat "$work/out.log" "$log" >&2; return 1; }
    awk '{for(i=1;i<=NF;i++){split($i,kv,"="); v[kv[1]]=kv[2]}}
         END {printf "%s %.1f %.2f\n", v["wall"], v["rss_kb"]/1024, v["user"]+v["sys"]}' "$log"
}

median() { python3 -c 'import statistics,sys; print(statistics.median(map(float, sys.argv[1:])))' "$@"; }
ratio() { python3 -c 'import sys; print(f"{float(sys.argv[1]) / float(sys.argv[2]):.2f}")' "$1" "$2"; }

# paired COMMAND_A... -- COMMAND_B...: the median CPU seconds of each over `runs` interleaved
# runs, "a b"; the output of A's last run is kept in $work/a.log.
paired() {
    local -a ca=() cb=() a=() b=()
    while [[ $1 != -- ]]; do
        ca+=("$1")
        shift
    done
    shift
    cb=("$@")
    local i c
    for ((i = 0; i < runs; i++)); do
        read -r _ _ c < <(measure "${ca[@]}")
        a+=("$c")
        cp "$work/out.log" "$work/a.log"
        read -r _ _ c < <(measure "${cb[@]}")
        b+=("$c")
    done
    echo "$(median "${a[@]}") $(median "${b[@]}")"
}

# Real guides. A small guide is over before a process has started, so both sides make 100 passes
# in one process (xmllint --repeat makes 100).
if [[ -f $shared/freeview-uk/epg.xml ]]; then
    real8=$work/real8.xml
    [[ -f $real8 ]] || python3 -c '
import sys
src = open(sys.argv[1], "rb").read()
a = src.index(b">", src.index(b"<tv")) + 1
b = src.rindex(b"</tv>")
n = max(1, round(8_016_293 / (b - a)))
open(sys.argv[2], "wb").write(src[:a] + src[a:b] * n + b"</tv>\n")
' "$shared/freeview-uk/epg.xml" "$real8"
    for g in "$shared/freeview-uk/epg.xml" "$shared/mn-epgmn/weekly_epg_updated.xml" "$real8"; do
        read -r c_v c_x < <(paired "$bin" --real "$g" --repeat 100 -- xmllint --stream --noout --repeat "$g")
        echo "real guide $(basename "$g"): $(cat "$work/a.log")"
        echo "  100 passes, cpu seconds (median of $runs): vesko $c_v, xmllint --stream $c_x;" \
            "ratio vs xmllint --stream: $(ratio "$c_x" "$c_v")x"
    done
else
    echo "real guides absent: $shared"
fi

echo "guide: $guide ($(printf '%.1f' "$mb") MB, 2000 channels)"
read -r c_plain c_lint < <(paired "$bin" --file "$guide" -- xmllint --stream --noout "$guide")
echo "vesko parseXmltv plain : $(cat "$work/a.log")"
read -r s_plain r_plain _ < <(measure "$bin" --file "$guide")
read -r s_gz r_gz c_gz < <(measure "$bin" --file "$guide.gz")
echo "vesko parseXmltv gzip  : $(cat "$work/out.log")"
read -r s_lint r_lint _ < <(measure xmllint --stream --noout "$guide")
echo "xmllint --stream       : seconds=$s_lint peak_rss_mb=$r_lint"

npm_dir=$work/npm
if [[ ! -d $npm_dir/node_modules/@iptv/xmltv ]]; then
    mkdir -p "$npm_dir"
    (cd "$npm_dir" && npm init -y > /dev/null && npm install --silent @iptv/xmltv > /dev/null)
fi
cat > "$npm_dir/parse.mjs" << 'EOF'
import { readFileSync } from 'node:fs';
import { parseXmltv } from '@iptv/xmltv';
const t0 = process.hrtime.bigint();
const text = readFileSync(process.argv[2], 'utf8');
const tv = parseXmltv(text);
const secs = Number(process.hrtime.bigint() - t0) / 1e9;
console.log(`programmes=${tv.programmes.length} seconds=${secs.toFixed(3)}`);
EOF
read -r s_npm r_npm c_npm < <(cd "$npm_dir" && measure node --max-old-space-size=12000 parse.mjs "$guide")
echo "@iptv/xmltv            : $(cat "$work/out.log") cpu_seconds=$c_npm peak_rss_mb=$r_npm"

python3 - "$mb" "$c_plain" "$c_gz" "$c_lint" "$c_npm" "$r_plain" "$r_lint" "$r_npm" << 'EOF'
import sys
mb, cp, cg, cl, cn, rp, rl, rn = map(float, sys.argv[1:])
print(f"MB/s by CPU time  : vesko plain {mb/cp:.0f}, vesko gzip {mb/cg:.0f}, "
      f"xmllint --stream {mb/cl:.0f}, @iptv/xmltv {mb/cn:.0f}")
print(f"generated 200 MB guide, ratio (CPU time) vesko vs xmllint --stream: {cl/cp:.2f}x; "
      f"vs @iptv/xmltv: {cn/cp:.2f}x")
print(f"peak memory MB: vesko {rp:.0f}, xmllint {rl:.0f}, @iptv/xmltv {rn:.0f}")
EOF

if (( big )); then
    huge=$work/guide1024.xml
    [[ -f $huge ]] || python3 "$here/gen_xmltv.py" --size-mb 1024 --out "$huge"
    read -r c_huge c_lhuge < <(paired "$bin" --file "$huge" -- xmllint --stream --noout "$huge")
    echo "vesko parseXmltv 1 GB  : $(cat "$work/a.log")"
    read -r _ r_huge _ < <(measure "$bin" --file "$huge")
    echo "generated 1 GB guide, cpu seconds (median of $runs): vesko $c_huge, xmllint --stream $c_lhuge;" \
        "ratio vs xmllint --stream: $(ratio "$c_lhuge" "$c_huge")x"
    echo "peak memory: 1 GB guide $r_huge MB, 200 MB guide $r_plain MB;" \
        "difference $(python3 -c "print(f'{$r_huge - $r_plain:.1f}')") MB"
    # The refresh path: download over loopback, gzip by signature, parse on a worker.
    serve_dir "$work"
    declare -A r_url
    for f in guide200.xml guide200.xml.gz guide1024.xml; do
        read -r _ r_url[$f] _ < <(measure "$bin" --url "http://127.0.0.1:$port/$f")
        echo "vesko refresh path $f: $(cat "$work/out.log") (GNU time peak_rss_mb=${r_url[$f]})"
    done
    echo "peak memory over HTTP 1 GB minus 200 MB guide: $(python3 -c "print(f'{${r_url[guide1024.xml]} - ${r_url[guide200.xml]}:.1f}')") MB"
fi
