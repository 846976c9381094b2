#!/usr/bin/env bash
# Renders the schematic's SVG source into the JPEG that the schematic window shows.
# Development tools only, not needed to build: rsvg-convert (librsvg2-bin) draws the SVG and
# ImageMagick's convert writes a baseline JFIF at 96 dpi. Run it after editing the SVG and
# commit both files.
set -euo pipefail

assets="$(cd "$(dirname "$0")/../src/window/assets" && pwd)"
svg="$assets/schema_electrique.svg"
jpg="$assets/schema_electrique.jpg"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

for tool in rsvg-convert convert; do
    command -v "$tool" >/dev/null || {
        echo "missing $tool: apt-get install librsvg2-bin imagemagick" >&2
        exit 1
    }
done

rsvg-convert --width 946 --height 687 --background-color white --format png \
    --output "$work/schema.png" "$svg"

# 4:4:4 sampling keeps the thin red and blue texts sharp; -strip drops the PNG's text chunks
# but not the JFIF density.
convert "$work/schema.png" -alpha off -colorspace sRGB -type TrueColor -strip \
    -interlace none -sampling-factor 1x1 -quality 92 \
    -density 96 -units PixelsPerInch "JPEG:$jpg"

echo "wrote $jpg"
