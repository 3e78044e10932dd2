#!/usr/bin/env bash
# The desktop's media controls (playerctl, as media keys and now-playing panels
# use the same interface) see the radio on the session bus and control it: play
# (the tones are heard), pause (silence), the status, the title, the volume, and
# the change signals a panel follows. Without a session bus the radio starts as
# before, saying nothing about it.
set -u
source "$(dirname "$0")/lib.sh"
command -v playerctl >/dev/null || rig_fail "playerctl is missing (apt-get install playerctl)"
rig_desktop_up
rig_sound_up
rig_station_up

echo "Without a session bus"
unset DBUS_SESSION_BUS_ADDRESS
runtime=${XDG_RUNTIME_DIR-}
export XDG_RUNTIME_DIR=$RIG_DIR/no-bus
mkdir -p "$XDG_RUNTIME_DIR"
start_radio "mms://127.0.0.1:$STATION_PORT/radio"
wait_for 10 state_is Idle || rig_fail "no start without a session bus"
! grep -qi "dbus" "$RIG_DIR/app.log" || rig_fail "it spoke of D-Bus: $(grep -i dbus "$RIG_DIR/app.log")"
! pgrep -f 'dbus-daemon.*autolaunch' >/dev/null || rig_fail "a session bus was started for it"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
if [ -n "$runtime" ]; then XDG_RUNTIME_DIR=$runtime; else unset XDG_RUNTIME_DIR; fi

rig_bus_up
REC="$RIG_DIR/heard.raw"
rig_record_start "$REC"
start_radio "mms://127.0.0.1:$STATION_PORT/radio"
ctl() { playerctl -p lanling_radio "$@" 2>&1; }
# Polled as functions: each try asks again.
status_is() { [ "$(ctl status)" = "$1" ]; }
volume_is() { [ "$(ctl volume)" = "$1" ]; }
has_title() { [ -n "$(ctl metadata xesam:title)" ]; }
last_followed_is() { [ "$(tail -1 "$RIG_DIR/follow.log")" = "$1" ]; }
t0=$(now)
wait_for 30 status_is Stopped || rig_fail "not on the bus: '$(ctl status)'"
echo "  on the bus $(seconds_since "$t0") s after the window appeared"
[ "$(ctl metadata xesam:title)" = 澜翎收音机 ] || rig_fail "title before Listen: $(ctl metadata xesam:title)"
art=$(ctl metadata mpris:artUrl)
[ -s "${art#file://}" ] || rig_fail "no program icon at the art address: $art"
identity=$(dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lanling_radio \
    /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
    string:org.mpris.MediaPlayer2 string:Identity | sed -n 's/.*string "\(.*\)"/\1/p')
[ "$identity" = 澜翎收音机 ] || rig_fail "identity: $identity"
for p in CanPlay CanPause CanControl; do
    dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lanling_radio \
        /org/mpris/MediaPlayer2 org.freedesktop.DBus.Properties.Get \
        string:org.mpris.MediaPlayer2.Player string:$p | grep -q "boolean true" || rig_fail "$p is not true"
done

# What a panel follows: the status as its change signals report it.
playerctl -p lanling_radio --follow status >"$RIG_DIR/follow.log" 2>&1 &
RIG_PIDS+=($!)
wait_for 5 grep -q Stopped "$RIG_DIR/follow.log" || rig_fail "no status to follow"

echo "Play"
ctl play
wait_for 15 heard_tones 1.0 || rig_fail "play: no sound"
[ "$(ctl status)" = Playing ] || rig_fail "status while playing: $(ctl status)"
wait_for 5 grep -q Playing "$RIG_DIR/follow.log" || rig_fail "no Playing signalled: $(cat "$RIG_DIR/follow.log")"
wait_for 10 has_title || rig_fail "no title while playing"
echo "  title: $(ctl metadata xesam:title)"

echo "Volume"
ctl volume 0.25
wait_for 5 volume_is 0.250000 || rig_fail "volume read back: $(ctl volume)"
ctl volume 1.0

echo "Pause"
t0=$(now)
ctl pause
silent_within 1.0 "$t0" || rig_fail "still sounding a second after pause"
[ "$(ctl status)" = Stopped ] || rig_fail "status after pause: $(ctl status)"
wait_for 5 last_followed_is Stopped || rig_fail "no Stopped signalled: $(cat "$RIG_DIR/follow.log")"

echo "Play-pause"
ctl play-pause
wait_for 15 heard_tones 1.0 || rig_fail "play-pause from stopped: no sound"
ctl play-pause
wait_for 5 status_is Stopped || rig_fail "play-pause while playing did not stop"
! rig_window 澜翎收音机V1.0 >/dev/null || rig_fail "an error box came up"

echo "Raise brings a minimised program back"
click_main_at $((253 - 32)) 13  # the minimise box
wait_for 10 bash -c "! xwininfo -id $MAIN | grep -q IsViewable" || rig_fail "not minimised"
dbus-send --session --print-reply --dest=org.mpris.MediaPlayer2.lanling_radio \
    /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Raise >/dev/null || rig_fail "Raise failed"
wait_for 10 bash -c "xwininfo -id $MAIN | grep -q IsViewable" || rig_fail "Raise did not restore it"
close_main
rig_wait_exit 10 || rig_fail "the program did not end"
echo PASS
