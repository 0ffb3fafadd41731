#!/usr/bin/env bash
# Peak memory of the guide refresh path (download over loopback HTTP, gzip by signature, parse on
# a worker: loadEpg) for a 200 MB and a 1 GB plain guide, and the difference between the two.
# A flat pipeline shows about the same peak for both.
#
#   bench/xmltv_http_memory.sh BUILD_DIR [WORK_DIR]
#
# BUILD_DIR holds bench/bench_xmltv (a Release build); BENCH_XMLTV=path overrides the program
# (to compare two builds). WORK_DIR (default /tmp/vesko-xmltv-bench) receives the generated
# guides (gen_xmltv.py, fixed seed), shared with bench_xmltv.sh.
set -euo pipefail

build=${1:?build dir}
work=${2:-/tmp/vesko-xmltv-bench}
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=serve_dir.sh
source "$here/serve_dir.sh"
bin=${BENCH_XMLTV:-$build/bench/bench_xmltv}
mkdir -p "$work"

for mb in 200 1024; do
    [[ -f $work/guide$mb.xml ]] || python3 "$here/gen_xmltv.py" --size-mb "$mb" --out "$work/guide$mb.xml"
done

serve_dir "$work"

declare -A peak
for mb in 200 1024; do
    url=http://127.0.0.1:$port/guide$mb.xml
    /usr/bin/time -f '%M' -o "$work/time.log" "$bin" --url "$url" > "$work/out.log"
    peak[$mb]=$(awk '{printf "%.1f", $1/1024}' "$work/time.log")
    echo "guide${mb}.xml over HTTP: $(cat "$work/out.log") (GNU time peak_rss_mb=${peak[$mb]})"
done
echo "peak memory over HTTP, 1 GB minus 200 MB guide: $(python3 -c "print(f'{${peak[1024]} - ${peak[200]}:.1f}')") MB"
