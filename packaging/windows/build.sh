#!/usr/bin/env bash
# Builds the Windows program and its installer, in an MSYS2 UCRT64 shell with the packages the
# README's "Windows" section lists. Leaves the ready folder in <build>/stage and the installer
# vesko-tv-<version>-setup.exe in <build>.
# Usage: bash packaging/windows/build.sh [build folder, default build/windows]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=$(realpath -m "${1:-build/windows}")
stage="$build/stage"

first() { # the first of the named programs that exists
    for p in "$@"; do
        if command -v "$p" >/dev/null 2>&1; then command -v "$p"; return 0; fi
        if [ -x "$p" ]; then echo "$p"; return 0; fi
    done
    return 1
}
deployqt=$(first windeployqt6 windeployqt-qt6 windeployqt /ucrt64/share/qt6/bin/windeployqt.exe) \
    || { echo "windeployqt not found (pacman -S mingw-w64-ucrt-x86_64-qt6-tools)"; exit 1; }
iscc=$(first iscc ISCC.exe "/c/Program Files (x86)/Inno Setup 6/ISCC.exe" "${LOCALAPPDATA:-}/Programs/Inno Setup 6/ISCC.exe") \
    || { echo "Inno Setup's ISCC.exe not found (winget install JRSoftware.InnoSetup)"; exit 1; }

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVESKO_BUILD_TESTS=OFF -DVESKO_BUILD_BENCH=OFF
cmake --build "$build"

rm -rf "$stage"
cmake --install "$build" --prefix "$stage"
# app.dll's import library; nothing links against the installed program.
rm -rf "$stage/lib"

# Qt's DLLs, plug-ins and the QML modules the views import, beside the program.
"$deployqt" --release --no-translations --qmldir src --dir "$stage" "$stage/vesko_tv.exe" "$stage/data/app.dll"

# The other DLLs of both binaries (libmpv with FFmpeg, qrencode, SDL2, zlib, the compiler's
# runtime) go beside the program too: Windows looks for what data\app.dll needs in the program's
# folder, not in data\.
for bin in "$stage/vesko_tv.exe" "$stage/data/app.dll"; do
    ntldd -R "$bin" | awk '{ print $3 }' | tr '\\' '/' | grep -i '/ucrt64/bin/' | while read -r dll; do
        cp -n "$(cygpath -u "$dll")" "$stage/"
    done
done

version=$(sed -nE 's/^project\(VeskoTV VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
# Inno Setup's options start with "/": keep MSYS2 from reading them as paths.
MSYS2_ARG_CONV_EXCL='*' "$iscc" "/DAppVersion=$version" "/DStageDir=$(cygpath -w "$stage")" \
    "/O$(cygpath -w "$build")" "$(cygpath -w "$PWD/packaging/windows/vesko_tv.iss")"
echo "installer: $build/vesko-tv-$version-setup.exe"
