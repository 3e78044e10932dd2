#!/usr/bin/env bash
# The package on a machine that has never seen the radio: builds the .deb, makes a
# clean Debian 12 root with debootstrap (minbase, from the mirror this machine's
# apt uses), installs the package there with apt, which brings its dependencies,
# starts the installed program from that root on the test desktop and hears the
# local station through it. The station's host built in is mapped to 127.0.0.1 in
# the root, and port 80 is forwarded to the rig's station. Needs root (debootstrap,
# chroot, mounts) and the mirror (about 150 MB; about a minute in all).
#   tests/resources/clean_root_test.sh BUILD_DIR
set -u
build=$1
root="$build/clean-root"
here=$(cd "$(dirname "$0")" && pwd)
RIG="$here/../rig"
export RIG
# The rig and its steps for the sound tests (listen, close_main, heard_tones).
source "$here/../e2e/lib.sh"
[ "$(id -u)" = 0 ] || rig_fail "needs root: debootstrap, chroot and mounts"
for tool in debootstrap cpack chroot; do
    command -v "$tool" >/dev/null || rig_fail "$tool is missing (tools/packages.txt)"
done

mounts=("$root/tmp/.X11-unix" "$root/rig" "$root/proc")
# The root is deleted only with nothing mounted in it: a bind mount would take the
# desktop's sockets and the rig with it.
remove_root() {
    local m
    for m in "${mounts[@]}"; do
        ! mountpoint -q "$m" || umount "$m" || umount -l "$m"
    done
    for m in "${mounts[@]}"; do
        if mountpoint -q "$m"; then
            echo "[rig] $m is still mounted: $root is left in place" >&2
            return
        fi
    done
    rm -rf "$root"
}
# The programs first (the one in the root holds its mounts), then the root.
trap 'rig_cleanup; remove_root' EXIT
remove_root

(cd "$build" && cpack -G DEB -B "$RIG_DIR/package" >"$RIG_DIR/cpack.log" 2>&1) ||
    rig_fail "cpack: $(tail -5 "$RIG_DIR/cpack.log")"
deb=$(ls "$RIG_DIR"/package/lanling-radio_*_amd64.deb) || rig_fail "no package"
mirror=$(grep -h -m1 -oE '^URIs: *http[^ ]*/debian$' /etc/apt/sources.list.d/*.sources 2>/dev/null |
    awk '{print $2}')
mirror=${mirror:-http://deb.debian.org/debian}
# Through apt's proxy, where this machine's apt has one (debootstrap and the root's
# apt take it from the environment).
proxy=$(apt-config shell p Acquire::http::Proxy 2>/dev/null | sed -n "s/^p='\(.*\)'$/\1/p")
[ -z "$proxy" ] || export http_proxy=$proxy
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$RIG_DIR/debootstrap.log" 2>&1 ||
    rig_fail "debootstrap from $mirror: $(tail -3 "$RIG_DIR/debootstrap.log")"
# The same Debian as this machine's, updates and security included, so that the
# versions the package was built against are there.
if ls /etc/apt/sources.list.d/*.sources >/dev/null 2>&1; then
    grep -l -E '^URIs: *http[^ ]*/debian(-security)?$' /etc/apt/sources.list.d/*.sources |
        xargs -r cp -t "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
chroot "$root" apt-get update -qq >"$RIG_DIR/apt.log" 2>&1 ||
    rig_fail "apt-get update: $(tail -5 "$RIG_DIR/apt.log")"
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >>"$RIG_DIR/apt.log" 2>&1 || rig_fail "apt: $(tail -5 "$RIG_DIR/apt.log")"
echo "installed: $(chroot "$root" dpkg -s lanling-radio | grep -E '^Version')," \
    "$(chroot "$root" dpkg -l | grep -c '^ii') packages in the root"
[ -x "$root/usr/bin/Project2" ] || rig_fail "the package installed no /usr/bin/Project2"
# The station is reached on port 80 of the host the build names, as installed.
host=$(sed -n 's|^STATION_URL:STRING=mms://\([^/:]*\)/radio$|\1|p' "$build/CMakeCache.txt")
[ -n "$host" ] || rig_fail "the build's station address has a port or no host; build with the default"
echo "127.0.0.1 $host" >>"$root/etc/hosts"

rig_desktop_up
rig_sound_up
rig_station_up
/usr/bin/python3 "$here/forward_port80.py" "$STATION_PORT" &
RIG_PIDS+=($!)
mkdir -p "$root/tmp/.X11-unix" "$root/rig"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --bind "$RIG_DIR" "$root/rig"
pulse=/rig/${PULSE_SERVER#unix:"$RIG_DIR"/}
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
chroot "$root" env DISPLAY="$DISPLAY" PULSE_SERVER="unix:$pulse" HOME=/root /usr/bin/Project2 \
    >"$RIG_DIR/app.log" 2>&1 &
APP_PID=$!
RIG_PIDS+=($APP_PID)
wait_for 30 rig_window 澜翎收音机 || rig_fail "the installed program showed no window: $(cat "$RIG_DIR/app.log")"
MAIN=$(rig_main_window) || rig_fail "no main window"
listen
wait_for 20 heard_tones 1.0 || rig_fail "no sound from the installed program"
echo "the installed program plays the local station"
close_main
rig_wait_exit 10 || rig_fail "the installed program did not end"
echo PASS
