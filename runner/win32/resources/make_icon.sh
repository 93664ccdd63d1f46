#!/usr/bin/env bash
# Regenerates orvanto.ico (icon resource 101) from the logo in assets/svg/orvanto.svg: the same two
# white circles on a dark disc, so the icon stays visible on light and dark taskbars. Debian's
# ImageMagick has no SVG reader, so the logo's geometry (viewBox 64: ring r 22 stroke 6, dot r 7)
# is drawn at 6x and scaled down to one 48 x 48 image with 32-bit colour.
set -euo pipefail
cd "$(dirname "$0")"
convert -size 384x384 xc:none \
    -fill '#1B1B21' -draw 'circle 192,192 192,0' \
    -fill none -stroke white -strokewidth 36 -draw 'circle 192,192 192,60' \
    -stroke none -fill white -draw 'circle 192,192 192,150' \
    -resize 48x48 -define icon:auto-resize=48 orvanto.ico
