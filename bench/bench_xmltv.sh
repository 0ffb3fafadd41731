#!/usr/bin/env bash
# Guide parsing figures on a generated guide, side by side with the npm parser @iptv/xmltv
# (which reads the whole file into one string) and libxml2's streaming reader (xmllint --stream),
# plus the memory growth of a 1 GB guide against a 200 MB one.
#
#   bench/bench_xmltv.sh BUILD_DIR [WORK_DIR] [--big]
#
# BUILD_DIR holds bench/bench_xmltv (a Release build). WORK_DIR (default /tmp/vesko-xmltv-bench)
# receives the generated guides and a scratch npm folder. --big adds the 1 GB guide and the
# download path over a loopback HTTP server.
set -euo pipefail

build=${1:?build dir}
work=${2:-/tmp/vesko-xmltv-bench}
big=0
for a in "$@"; do [[ $a == --big ]] && big=1; done
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=serve_dir.sh
source "$here/serve_dir.sh"
bin=$build/bench/bench_xmltv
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

echo "guide: $guide ($(printf '%.1f' "$mb") MB, 2000 channels)"
read -r s_plain r_plain c_plain < <(measure "$bin" --file "$guide")
echo "vesko parseXmltv plain : $(cat "$work/out.log")"
read -r s_gz r_gz c_gz < <(measure "$bin" --file "$guide.gz")
echo "vesko parseXmltv gzip  : $(cat "$work/out.log")"

read -r s_lint r_lint c_lint < <(measure xmllint --stream --noout "$guide")
echo "xmllint --stream       : seconds=$s_lint cpu_seconds=$c_lint peak_rss_mb=$r_lint"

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

echo "vesko cpu_seconds: plain $c_plain, gzip $c_gz"
python3 - "$mb" "$s_plain" "$s_gz" "$s_lint" "$s_npm" "$c_plain" "$c_gz" "$c_lint" "$c_npm" "$r_plain" "$r_lint" "$r_npm" << 'EOF'
import sys
mb, sp, sg, sl, sn, cp, cg, cl, cn, rp, rl, rn = map(float, sys.argv[1:])
print(f"MB/s by wall time : vesko plain {mb/sp:.0f}, vesko gzip {mb/sg:.0f}, "
      f"xmllint --stream {mb/sl:.0f}, @iptv/xmltv {mb/sn:.0f}")
print(f"MB/s by CPU time  : vesko plain {mb/cp:.0f}, vesko gzip {mb/cg:.0f}, "
      f"xmllint --stream {mb/cl:.0f}, @iptv/xmltv {mb/cn:.0f}")
print(f"ratio (CPU time) vesko plain vs @iptv/xmltv: {cn/cp:.2f}x; vs xmllint --stream: {cl/cp:.2f}x")
print(f"ratio (wall time) vesko plain vs @iptv/xmltv: {sn/sp:.2f}x; vs xmllint --stream: {sl/sp:.2f}x")
print(f"peak memory MB: vesko {rp:.0f}, xmllint {rl:.0f}, @iptv/xmltv {rn:.0f}")
EOF

if (( big )); then
    huge=$work/guide1024.xml
    [[ -f $huge ]] || python3 "$here/gen_xmltv.py" --size-mb 1024 --out "$huge"
    read -r s_huge r_huge c_huge < <(measure "$bin" --file "$huge")
    echo "vesko parseXmltv 1 GB  : $(cat "$work/out.log")"
    echo "peak memory 1 GB minus 200 MB guide: $(python3 -c "print(f'{$r_huge - $r_plain:.1f}')") MB"
    # The refresh path: download over loopback, gzip by signature, parse on a worker.
    serve_dir "$work"
    declare -A r_url
    for f in guide200.xml guide200.xml.gz guide1024.xml; do
        read -r _ r_url[$f] _ < <(measure "$bin" --url "http://127.0.0.1:$port/$f")
        echo "vesko refresh path $f: $(cat "$work/out.log") (GNU time peak_rss_mb=${r_url[$f]})"
    done
    echo "peak memory over HTTP 1 GB minus 200 MB guide: $(python3 -c "print(f'{${r_url[guide1024.xml]} - ${r_url[guide200.xml]}:.1f}')") MB"
fi
