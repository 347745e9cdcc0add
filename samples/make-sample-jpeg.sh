#!/usr/bin/env bash
# Writes sample.jpg: a small photograph-like JPEG with an Exif segment
# (IFD0, the Exif directory, IFD1) and a JPEG thumbnail, made with
# ImageMagick and exiftool (Debian: imagemagick, libimage-exiftool-perl).
set -euo pipefail
out=${1:-sample.jpg}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
convert=/usr/bin/convert   # the real ImageMagick, not a stand-in earlier on PATH
"$convert" -size 320x240 gradient:skyblue-darkgreen -fill white -draw "circle 160,120 160,60" \
  -strip -quality 85 "$work/image.jpg"
"$convert" "$work/image.jpg" -resize 160x120 -strip -quality 75 "$work/thumb.jpg"
exiftool -q -overwrite_original \
  -Make="Zarvo" -Model="Sample Camera" -Software="make-sample-jpeg.sh" \
  -Orientation#=1 -XResolution=72 -YResolution=72 -ResolutionUnit=inches \
  -DateTimeOriginal="2026:12:22 12:00:00" -ExposureTime=1/60 -FNumber=2.8 -ISO=100 \
  -FocalLength=35 -ExposureCompensation=-0.3 -UserComment="Zarvo sample" \
  "-ThumbnailImage<=$work/thumb.jpg" "$work/image.jpg"
cp "$work/image.jpg" "$out"
