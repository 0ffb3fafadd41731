#!/usr/bin/env bash
# Builds the Windows layers with mingw-w64: every src/host/win32_*.cpp with the portable rules,
# the installer's signature check (src/platform/win32_*.cpp), the resource script, and a stub
# program in place of the Qt one (Qt for Windows is not installed here, and the layers include no
# Qt), so the Windows sources keep compiling and link.
set -euo pipefail
cd "$(dirname "$0")/.."
cxx=x86_64-w64-mingw32-g++
windres=x86_64-w64-mingw32-windres
command -v $cxx >/dev/null || { echo "$cxx missing (Debian: g++-mingw-w64-x86-64)"; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
flags=(-std=c++20 -Wall -Wextra -Werror -O1 -Isrc)
sources=(src/host/host_rules.cpp src/host/win32_*.cpp src/platform/win32_*.cpp tests/host/win32_link_check.cpp)
for f in "${sources[@]}"; do
    $cxx "${flags[@]}" -c "$f" -o "$out/$(basename "$f" .cpp).o"
done
$windres -I src/host src/host/vesko_tv.rc -O coff -o "$out/vesko_tv_rc.o"
# The same system libraries as src/host/CMakeLists.txt and src/platform/CMakeLists.txt name for
# Windows.
$cxx -mwindows -static -o "$out/vesko_tv_layer.exe" "$out"/*.o -lole32 -lshell32 -lcomctl32 -ldwmapi -ladvapi32 \
    -luser32 -lgdi32 -lwintrust -lcrypt32
# The icon must have made it into the program as resource 101.
$windres -J coff -i "$out/vesko_tv_layer.exe" -O rc -o "$out/resources.rc"
grep -q '^101 .*RT_GROUP_ICON' "$out/resources.rc" \
    || { echo "win32: no icon resource 101 in the program"; exit 1; }
echo "win32: ${#sources[@]} sources and the resource script build with mingw-w64"
