#!/usr/bin/env bash
# Builds the Debian package from the build folder and checks it as a user's machine would see it:
# its layout (the program in /opt/vesko-tv, the command, desktop entry and icon under /usr), that
# every library its binaries link and every QML module its views import comes from a package it
# depends on, and then, unpacked into a scratch root and started under a virtual X server with no
# library path set, that the program shows its window maximised with its icon, ends with 0 when
# the window is closed, and ends with 1 and the fixed message when its library is missing.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
close="$build/tests/close_window"
for tool in cpack dpkg-deb dpkg-query objdump ldd qtpaths6 Xvfb xauth xdotool xprop; do
    command -v $tool >/dev/null || { echo "$tool missing"; exit 1; }
done
[ -x "$close" ] || { echo "no helper at $close"; exit 1; }
[ -x "$build/vesko_tv" ] || { echo "no program in $build"; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "package: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
echo "built $(basename "$deb") ($(stat -c %s "$deb") bytes)"

# Package names only, one space around each.
depends=" $(dpkg-deb -f "$deb" Depends | sed -E 's/\([^)]*\)//g; s/[|,]/ /g' | tr -s ' ') "
depends_on() { [[ "$depends" == *" $1 "* ]]; }
owner() { # the package that installed a file on this machine
    local f=$1
    dpkg-query -S "$f" 2>/dev/null || dpkg-query -S "/usr$f" 2>/dev/null || dpkg-query -S "${f#/usr}" 2>/dev/null
}

root="$work/root"
dpkg-deb -x "$deb" "$root"
app="$root/opt/vesko-tv"
for f in vesko_tv data/app.so data/assets/i18n/uk.json data/assets/i18n/en.json data/assets/vesko_logo.png; do
    [ -e "$app/$f" ] || fail "no $f in /opt/vesko-tv"
done
link=$(readlink "$root/usr/bin/vesko-tv") || fail "no command /usr/bin/vesko-tv"
[ "$link" = /opt/vesko-tv/vesko_tv ] || fail "/usr/bin/vesko-tv points to $link"
entry="$root/usr/share/applications/vesko-tv.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Exec=vesko-tv' "$entry" || fail "the desktop entry does not start the command"
grep -qx 'Icon=vesko-tv' "$entry" || fail "the desktop entry names another icon"
file "$root/usr/share/icons/hicolor/256x256/apps/vesko-tv.png" | grep -q 'PNG image data, 256 x 256' \
    || fail "no 256x256 icon in the hicolor theme"
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "the desktop entry is not valid"
fi

# The installed binaries find every library on the system alone, and each library they link
# belongs to a package named in Depends.
for bin in "$app/vesko_tv" "$app/data/app.so"; do
    name=${bin#"$root"}
    # A search path may only point beside the program, never into the build tree.
    for dir in $(objdump -p "$bin" | awk '$1 == "RPATH" || $1 == "RUNPATH" { print $2 }' | tr ':' ' '); do
        [[ $dir == '$ORIGIN'* ]] || fail "$name searches for libraries in $dir"
    done
    resolved=$(env -u LD_LIBRARY_PATH ldd "$bin")
    for lib in $(objdump -p "$bin" | awk '$1 == "NEEDED" { print $2 }'); do
        path=$(awk -v l="$lib" '$1 == l && $2 == "=>" { print $3 }' <<<"$resolved")
        [ -n "$path" ] && [ "$path" != "not" ] || fail "$name: $lib not found"
        pkg=$(owner "$path" | head -n1 | cut -d: -f1) || true
        [ -n "$pkg" ] || fail "$name: no package owns $path"
        depends_on "$pkg" || fail "$name links $lib from $pkg, which Depends does not name"
    done
done

# Every Qt QML module the views import, and those these modules import in turn, comes from a
# package named in Depends (the program's own modules are inside its library).
qml=$(qtpaths6 --query QT_INSTALL_QML)
mapfile -t pending < <(grep -rhoE '^import +Qt[A-Za-z0-9.]*' "$src/src" --include='*.qml' | awk '{ print $2 }' | sort -u)
[ ${#pending[@]} -gt 0 ] || fail "found no QML imports under $src/src"
declare -A seen=()
covered=0
while [ ${#pending[@]} -gt 0 ]; do
    module=${pending[0]}
    pending=("${pending[@]:1}")
    [ -z "${seen[$module]:-}" ] || continue
    seen[$module]=1
    qmldir="$qml/${module//.//}/qmldir"
    # Some imports a module names are optional and not packaged on their own ("auto" imports of
    # modules compiled into Qt's libraries); the program runs here without them.
    [ -f "$qmldir" ] || continue
    pkg=$(owner "$qmldir" | head -n1 | cut -d: -f1) || true
    [ -n "$pkg" ] || fail "no package owns $qmldir"
    depends_on "$pkg" || fail "the views need QML module $module from $pkg, which Depends does not name"
    covered=$((covered + 1))
    mapfile -t -O ${#pending[@]} pending < <(awk '$1 == "import" || $1 == "depends" { print $2 }' "$qmldir")
done
echo "depends: every linked library and $covered QML modules covered"

cat >"$work/inner.sh" <<'INNER'
set -u
app=$1; work=$2; close=$3
fail() { echo "package: $*"; cat "$work/out.txt"; exit 1; }
unset LD_LIBRARY_PATH
mkdir -p "$work/home"

# Started through the command's target inside the scratch root, the way /usr/bin/vesko-tv would.
HOME="$work/home" LANGUAGE=uk LANG=uk_UA.UTF-8 "$app/vesko_tv" >"$work/out.txt" 2>&1 &
pid=$!
wid=""
for _ in $(seq 1 150); do
    wid=$(xdotool search --onlyvisible --name "^Vesko TV$" 2>/dev/null | head -n1)
    [ -n "$wid" ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
done
[ -n "$wid" ] || { kill $pid 2>/dev/null; fail "no window titled Vesko TV"; }
state=$(xprop -id "$wid" _NET_WM_STATE)
[[ $state == *_NET_WM_STATE_MAXIMIZED_VERT* && $state == *_NET_WM_STATE_MAXIMIZED_HORZ* ]] \
    || { kill $pid; fail "the window is not maximised: $state"; }
icon=$(xprop -id "$wid" -notype -f _NET_WM_ICON 32c _NET_WM_ICON | head -c 40)
[[ $icon == "_NET_WM_ICON = 256, 256, "* ]] || { kill $pid; fail "the window has no icon: $icon"; }

# Closed as a window manager's close button would, the program ends by itself.
"$close" "$wid" || { kill $pid; fail "could not ask the window to close"; }
for _ in $(seq 1 150); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.2
done
if kill -0 $pid 2>/dev/null; then kill -9 $pid; fail "still running 30 s after its window was closed"; fi
wait $pid
rc=$?
[ $rc -eq 0 ] || fail "ended with $rc after its window was closed"
echo "window: maximised, with its icon; closing it ended the program with 0"

# Without its library the interface cannot come up.
cp -a "$app" "$work/broken"
rm "$work/broken/data/app.so"
HOME="$work/home" "$work/broken/vesko_tv" >"$work/out.txt" 2>&1
rc=$?
[ $rc -eq 1 ] || fail "without its library the program ended with $rc"
grep -qx 'Failed to create view controller.' "$work/out.txt" || fail "without its library: no fixed message"
echo "no library: ended with 1 and the fixed message"
INNER
# shellcheck source=offline_home.sh
source "$(dirname "$0")/offline_home.sh"
offline_home "$work/home"
"${offline[@]}" bash "$src/scripts/xvfb.sh" 1280x800 bash "$work/inner.sh" "$app" "$work" "$close"
echo "package: ok"
