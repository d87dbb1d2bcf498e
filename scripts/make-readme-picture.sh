#!/usr/bin/env bash
# Makes docs/curl.png, the picture at the top of the README: a small album built from pictures
# drawn here (ImageMagick), turned with `qwbook-cli animate`, one frame from the middle of the
# page curl, reduced to a small PNG.
#   bash scripts/make-readme-picture.sh [path/to/qwbook-cli]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cli=${1:-$root/build/qwbook-cli}
[ -x "$cli" ] || { echo "no qwbook-cli at $cli (build it, or give its path)" >&2; exit 1; }
command -v convert >/dev/null || { echo "ImageMagick's convert is missing (scripts/install-deps.sh)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Four pages: sky gradients with a sun, hills and a few shapes, each in its own colours.
page() {  # name, top colour, bottom colour, sun colour, hill colour
    convert -size 400x588 "gradient:$2-$3" \
        -fill "$4" -draw "circle 290,170 290,115" \
        -fill "$5" -draw "ellipse 110,600 260,190 180,360" \
        -fill "$5" -draw "ellipse 330,640 230,170 180,360" \
        -fill 'rgba(255,255,255,0.55)' -draw "ellipse 120,120 70,22 0,360" -draw "ellipse 170,100 50,18 0,360" \
        "$work/$1.jpg"
}
page p1 '#8ec5ff' '#fdf6e3' '#ffd34d' '#3f8f4a'
page p2 '#ffb38a' '#fff0d9' '#ff6f3c' '#6d4c8f'
page p3 '#1d3b6e' '#6f8fc9' '#f4f1d0' '#22414f'
page p4 '#a8e6cf' '#fefae0' '#ffaaa5' '#2a9d8f'

QT_QPA_PLATFORM=offscreen "$cli" new "$work/album.qwb" >/dev/null
QT_QPA_PLATFORM=offscreen "$cli" add-pictures "$work/album.qwb" "$work"/p1.jpg "$work"/p2.jpg "$work"/p3.jpg "$work"/p4.jpg >/dev/null
QT_QPA_PLATFORM=offscreen "$cli" animate "$work/album.qwb" --spread 3 --to 4 --mode 0 -o "$work/frames" >/dev/null
frames=$(ls "$work/frames" | wc -l)
middle=$(printf '%s/frames/frame-%04d.png' "$work" $(((frames + 1) / 2)))

# The see-through colour key becomes white; then fewer colours keep the file small.
convert "$middle" -fill white -opaque 'rgb(230,230,255)' -resize 560x -colors 128 -strip \
    "PNG8:$root/docs/curl.png"
echo "docs/curl.png from frame $(basename "$middle") of $frames: $(stat -c %s "$root/docs/curl.png") bytes"
