#!/usr/bin/env bash
# Renders the PNG sizes of the program's icon from its SVG (needs rsvg-convert, Debian package
# librsvg2-bin). The PNGs are kept in the repository, so that building needs no SVG renderer; run
# this after changing orvel-backup.svg.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
    rsvg-convert -w "$size" -h "$size" orvel-backup.svg -o "orvel-backup-$size.png"
done
