#!/usr/bin/env bash
# The Debian package: built by cpack from the build, its metadata valid
# (desktop-file-validate, appstreamcli, lintian without errors), its dependencies
# computed from the binaries, and what it installs a working radio: unpacked into
# a root of its own, the program starts on the test desktop and finds its engine.
set -u
build=$1
RIG=$(cd "$(dirname "$0")/../rig" && pwd)
export RIG
# The rig and its steps for the sound tests (listen, close_main).
source "$RIG/../e2e/lib.sh"
for tool in cpack desktop-file-validate appstreamcli lintian dpkg-shlibdeps; do
    command -v "$tool" >/dev/null || rig_fail "$tool is missing (tools/packages.txt)"
done
(cd "$build" && cpack -G DEB -B "$RIG_DIR/package" >"$RIG_DIR/cpack.log" 2>&1) ||
    rig_fail "cpack: $(tail -5 "$RIG_DIR/cpack.log")"
deb=$(ls "$RIG_DIR"/package/lanling-radio_*_amd64.deb) || rig_fail "no package"
echo "package: $(basename "$deb"), $(stat -c %s "$deb") bytes"

depends=$(dpkg-deb -f "$deb" Depends)
for lib in libqt6widgets6 libavcodec59 libpulse0 libc-ares2 qt6-qpa-plugins; do
    [[ $depends == *"$lib"* ]] || rig_fail "Depends lacks $lib: $depends"
done
root="$RIG_DIR/root"
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/lanling-radio.desktop" ||
    rig_fail "desktop entry"
appstreamcli validate --no-net "$root"/usr/share/metainfo/*.metainfo.xml >"$RIG_DIR/as.log" 2>&1 ||
    rig_fail "metainfo: $(cat "$RIG_DIR/as.log")"
lintian --fail-on error "$deb" >"$RIG_DIR/lintian.log" 2>&1 ||
    rig_fail "lintian: $(grep '^E:' "$RIG_DIR/lintian.log")"
echo "lintian: $(grep -c '^E:' "$RIG_DIR/lintian.log") errors, $(grep -c '^W:' "$RIG_DIR/lintian.log") warnings"
for f in usr/bin/Project2 usr/lib/lanling-radio/libradio_media_engine.so \
    usr/share/icons/hicolor/48x48/apps/lanling-radio.png usr/share/doc/lanling-radio/copyright; do
    [ -e "$root/$f" ] || rig_fail "the package lacks $f"
done

rig_desktop_up
rig_start_app "$root/usr/bin/Project2"
wait_for 30 rig_window 澜翎收音机 || rig_fail "the installed program showed no window"
MAIN=$(rig_main_window) || rig_fail "no main window of 253 x 200"
# Listen loads the engine module from beside the installed program, not from the
# build (the station built in is not reachable here; the module is what counts).
listen
loaded() { grep -q "$root/usr/lib/lanling-radio/libradio_media_engine.so" "/proc/$APP_PID/maps"; }
wait_for 20 loaded || rig_fail "the engine module was not loaded from the package"
close_main
rig_wait_exit 10 || rig_fail "the installed program did not end"
echo PASS
