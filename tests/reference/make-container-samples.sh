#!/bin/bash
# Makes container files that hold Exif, for the agreement with exiftool:
# the formats corpus's HEIC, PNG and JPEG XL samples hold none.
#
#   make-container-samples.sh CORPUS_DIR OUT_DIR
#
# A small photo is drawn by ImageMagick, given the Exif of the corpus's
# GPS.jpg and Canon.jpg by exiftool, and turned into HEIC and AVIF
# (heif-enc), WebP (cwebp), PNG with an eXIf chunk (exiftool) and with
# ImageMagick's hex "Raw profile type exif" text, TIFF in both byte orders,
# and JPEG XL in its container form (exiftool adds the Exif box to the
# corpus's JXL2.jxl). A tool that is missing, or a conversion it cannot
# make, leaves its samples out with a message. The samples go to OUT_DIR
# (in the build tree) and are never committed.
set -u
corpus=$1
out=$2
formats=$corpus/formats/exiftool
mkdir -p "$out"
rm -f "$out"/sample-*

have() { command -v "$1" >/dev/null 2>&1; }
# Debian's ImageMagick, not a stand-in earlier on PATH.
magick=/usr/bin/convert-im6.q16
[ -x "$magick" ] || magick=/usr/bin/convert

if ! have exiftool || [ ! -f "$formats/GPS.jpg" ]; then
  echo "make-container-samples: exiftool or $formats/GPS.jpg missing: no samples made"
  exit 0
fi

made=0
note() { echo "make-container-samples: $*"; }
copy_exif() {  # source JPEG, target file
  exiftool -q -q -overwrite_original -tagsfromfile "$1" -exif:all "$2" >/dev/null 2>&1
}

for source in GPS Canon; do
  base=$out/sample-$source-base.jpg
  if ! "$magick" -size 64x48 gradient:red-blue "$base" 2>/dev/null; then
    note "ImageMagick could not draw a photo: no samples made"
    exit 0
  fi
  copy_exif "$formats/$source.jpg" "$base"

  if have heif-enc; then
    heif-enc -q 50 "$base" -o "$out/sample-$source.heic" >/dev/null 2>&1 && copy_exif "$base" "$out/sample-$source.heic" \
      && made=$((made + 1)) || note "heif-enc made no HEIC"
    heif-enc -A -q 50 "$base" -o "$out/sample-$source.avif" >/dev/null 2>&1 && copy_exif "$base" "$out/sample-$source.avif" \
      && made=$((made + 1)) || { rm -f "$out/sample-$source.avif"; note "heif-enc made no AVIF (no AV1 encoder)"; }
  else
    note "heif-enc missing (apt-get install libheif-examples): no HEIC or AVIF"
  fi
  if have cwebp; then
    cwebp -quiet -metadata exif "$base" -o "$out/sample-$source.webp" >/dev/null 2>&1 && made=$((made + 1)) \
      || note "cwebp made no WebP"
  else
    note "cwebp missing (apt-get install webp): no WebP"
  fi
  "$magick" "$base" "$out/sample-$source-profile.png" 2>/dev/null && made=$((made + 1))
  "$magick" "$base" -strip "$out/sample-$source-exif.png" 2>/dev/null && copy_exif "$base" "$out/sample-$source-exif.png" \
    && made=$((made + 1))
  "$magick" "$base" -strip -define tiff:endian=lsb "$out/sample-$source-ii.tif" 2>/dev/null && copy_exif "$base" "$out/sample-$source-ii.tif" \
    && made=$((made + 1))
  "$magick" "$base" -strip -define tiff:endian=msb "$out/sample-$source-mm.tif" 2>/dev/null && copy_exif "$base" "$out/sample-$source-mm.tif" \
    && made=$((made + 1))
  if [ -f "$formats/JXL2.jxl" ]; then
    cp "$formats/JXL2.jxl" "$out/sample-$source.jxl" && exiftool -q -q -overwrite_original -exif:all= "$out/sample-$source.jxl" \
      >/dev/null 2>&1
    copy_exif "$base" "$out/sample-$source.jxl" && made=$((made + 1)) || note "exiftool wrote no Exif into JPEG XL"
  fi
  rm -f "$base"
done
note "$made samples in $out"
