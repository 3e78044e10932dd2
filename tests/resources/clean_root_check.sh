#!/usr/bin/env bash
# By hand, as root (it downloads about 150 MB from the Debian mirror, so it is not
# part of the test command): builds the package, installs it with apt into a clean
# Debian 12 root made by debootstrap, starts the installed program from that root
# on the test desktop, and listens to the local station through it. The station
# host built in is mapped to 127.0.0.1 in the root, and port 80 is forwarded to the
# rig's station.
#   tests/resources/clean_root_check.sh BUILD_DIR [ROOT]
set -u
build=$1
root=${2:-/tmp/lanling-clean-root}
here=$(cd "$(dirname "$0")" && pwd)
RIG="$here/../rig"; export RIG
source "$RIG/desktop.sh"; source "$RIG/sound.sh"; source "$RIG/station.sh"
unmount() { for m in "$root/tmp/.X11-unix" "$root/rig" "$root/proc"; do umount "$m" 2>/dev/null; done; }
trap 'unmount; rig_cleanup' EXIT

(cd "$build" && cpack -G DEB -B "$RIG_DIR/package" >"$RIG_DIR/cpack.log" 2>&1) || rig_fail "cpack"
deb=$(ls "$RIG_DIR"/package/lanling-radio_*_amd64.deb)
[ -d "$root/etc" ] || debootstrap --variant=minbase bookworm "$root" http://deb.debian.org/debian \
    >"$RIG_DIR/debootstrap.log" 2>&1 || rig_fail "debootstrap: $(tail -3 "$RIG_DIR/debootstrap.log")"
cp "$deb" "$root/tmp/"
mount -t proc proc "$root/proc"
chroot "$root" apt-get update -qq
chroot "$root" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "/tmp/$(basename "$deb")" >"$RIG_DIR/apt.log" 2>&1 || rig_fail "apt: $(tail -5 "$RIG_DIR/apt.log")"
echo "installed: $(chroot "$root" dpkg -s lanling-radio | grep -E '^Version')," \
    "$(chroot "$root" dpkg -l | grep -c '^ii') packages in the root"
grep -q "lanling-radio.example" "$root/etc/hosts" ||
    echo "127.0.0.1 stream.lanling-radio.example" >>"$root/etc/hosts"

rig_desktop_up; rig_sound_up; rig_station_up
/usr/bin/python3 "$here/forward_port80.py" "$STATION_PORT" &
RIG_PIDS+=($!)
mkdir -p "$root/tmp/.X11-unix" "$root/rig"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
mount --bind "$RIG_DIR" "$root/rig"
pulse=/rig/${PULSE_SERVER#unix:$RIG_DIR/}
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
chroot "$root" env DISPLAY="$DISPLAY" PULSE_SERVER="unix:$pulse" HOME=/root /usr/bin/Project2 \
    >"$RIG_DIR/app.log" 2>&1 &
APP_PID=$!
RIG_PIDS+=($APP_PID)
wait_for 30 rig_window 澜翎收音机 || rig_fail "the installed program showed no window"
main=$(rig_main_window) || rig_fail "no main window"
read -r x y w h < <(rig_geometry "$main")
xdotool mousemove --sync $((x + 4 + 37)) $((y + 23 + 88 + 12)) click 1  # 收听
wait_for 20 rig_heard tones "$REC" --last 1.0 || rig_fail "no sound from the installed program"
echo "the installed program plays the local station"
xdotool mousemove --sync $((x + 253 - 14)) $((y + 13)) click 1  # the close box
rig_wait_exit 10 || rig_fail "the installed program did not end"
echo PASS
