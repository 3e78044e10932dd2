#!/usr/bin/env bash
# `cmake --install` gives a desktop what it needs: the program, its entry with the
# product's name, and the icon in every hicolor size. The built-in icon holds the
# six uncompressed 32-bit images.
set -eu
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
fail() { echo "FAIL: $*" >&2; exit 1; }
[ -x "$prefix/bin/Project2" ] || fail "no bin/Project2"
entry="$prefix/share/applications/lanling-radio.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx 'Name=澜翎收音机' "$entry" || fail "entry lacks the product's name"
grep -qx 'Exec=Project2' "$entry" || fail "entry does not start Project2"
grep -qx 'Icon=lanling-radio' "$entry" || fail "entry names another icon"
for size in 16 24 32 48 128 256; do
    png="$prefix/share/icons/hicolor/${size}x${size}/apps/lanling-radio.png"
    [ -f "$png" ] || fail "no ${size}px icon"
    identify -format '%w %h' "$png" | grep -qx "$size $size" || fail "${size}px icon has the wrong size"
done
ico="$build/resources/radio.ico"
[ "$(stat -c %s "$ico")" = 355574 ] || fail "icon file is $(stat -c %s "$ico") bytes"
sizes=$(identify -format '%wx%h ' "$ico")
[ "$sizes" = "256x256 128x128 48x48 32x32 24x24 16x16 " ] || fail "icon images: $sizes"
echo PASS
