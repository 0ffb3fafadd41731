#!/usr/bin/env bash
# Installs the Debian packages the program, its tests and benchmarks need; installs nothing
# when all are present. Uses sudo when not run as root.
set -euo pipefail

packages=(
    # build
    cmake ninja-build pkg-config g++ ccache
    # Qt 6 and the QML modules the views import
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools qt6-qpa-plugins
    qml6-module-qtqml qml6-module-qtqml-workerscript qml6-module-qtquick qml6-module-qtquick-window
    qml6-module-qtquick-controls qml6-module-qtquick-templates qml6-module-qtquick-layouts
    qml6-module-qtquick-shapes
    libgl-dev libegl-dev libgl1-mesa-dri
    # libraries
    libmpv-dev nlohmann-json3-dev zlib1g-dev libqrencode-dev libsdl2-dev qtkeychain-qt6-dev
    # tests and benchmarks
    libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool imagemagick ffmpeg sox
    zbar-tools libtag1-dev libxml2-utils clang libclang-rt-14-dev
    # the package and its test (dpkg-shlibdeps, file), the window checks, the Windows layer's build
    dpkg-dev file x11-utils libx11-dev desktop-file-utils g++-mingw-w64-x86-64 binutils-mingw-w64-x86-64
    # the format check of the test script
    clang-format git
    # (the peer comparisons under bench/ also need Node.js and npm; the tests do not)
    # the interface draws emoji everywhere
    fonts-noto-color-emoji fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
