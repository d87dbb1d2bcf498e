#!/usr/bin/env bash
# Makes (or refreshes) a Wine prefix in which the Windows reader and the drawing probe draw Chinese
# text: Wine's own fonts and WenQuanYi Micro Hei in the prefix's Fonts folder, and "宋体" (with its
# usual relatives) mapped to WenQuanYi Micro Hei, since the prefix has no SimSun.
#   scripts/wine-prefix.sh PREFIX
# Prints nothing on success; a prefix already set up is left as it is (a marker file says so).
# Run programs in it with WINEPREFIX=PREFIX WINEDEBUG=-all wine program.exe.
set -euo pipefail

if [ $# -ne 1 ]; then
    echo "usage: $0 PREFIX" >&2
    exit 2
fi
mkdir -p "$1"
prefix="$(cd "$1" && pwd)"
marker="$prefix/.qwbook-prefix"
# Tests running side by side may ask for the same prefix: one makes it, the others wait.
exec 9>"$prefix.lock"
flock 9
[ -f "$marker" ] && exit 0

wine_bin="$(command -v wine64 || command -v wine || true)"
[ -n "$wine_bin" ] || { [ -x /usr/lib/wine/wine64 ] && wine_bin=/usr/lib/wine/wine64; }
if [ -z "$wine_bin" ]; then
    echo "wine-prefix: no wine64 or wine on PATH" >&2
    exit 1
fi
cjk_font=/usr/share/fonts/truetype/wqy/wqy-microhei.ttc
if [ ! -f "$cjk_font" ]; then
    echo "wine-prefix: $cjk_font is missing (package fonts-wqy-microhei)" >&2
    exit 1
fi

export WINEPREFIX="$prefix" WINEDEBUG=-all WINEARCH=win64
# No desktop integration and no Mono or Gecko prompts: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe=d"
"$wine_bin" wineboot --init >/dev/null 2>&1

fonts="$prefix/drive_c/windows/Fonts"
mkdir -p "$fonts"
if [ -d /usr/share/wine/fonts ]; then
    cp -L /usr/share/wine/fonts/* "$fonts/" 2>/dev/null || true
fi
cp -L "$cjk_font" "$fonts/"

key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in 宋体 SimSun 新宋体 NSimSun; do
    "$wine_bin" reg add "$key" /v "$face" /d 'WenQuanYi Micro Hei' /f >/dev/null 2>&1
done
# Registry writes reach the files only when the server stops.
wineserver_bin="$(command -v wineserver || echo /usr/lib/wine/wineserver64)"
WINEPREFIX="$prefix" "$wineserver_bin" -w || true
touch "$marker"
