#!/usr/bin/env bash
# Under GNOME's compositor (mutter, headless, the program on its XWayland), which
# has no notification area: the program starts without its tray icon and loses
# nothing. The media keys (playerctl) play the station (heard) and pause it, the
# About window's link opens the new-version page, and the close box and the
# system menu each end the program with exit code 0.
set -u
source "$(dirname "$0")/lib.sh"
RIG_WM=mutter rig_desktop_up
rig_sound_up
rig_station_up
! rig_sni_watcher_up || rig_fail "the desktop has a notification area"
ADDRESS="mms://127.0.0.1:$STATION_PORT/radio"
REC="$RIG_DIR/heard.raw"

# The new-version page goes to a stub default handler that notes what it is given.
mkdir -p "$RIG_DIR/bin"
OPENED="$RIG_DIR/opened.log"
printf '#!/bin/sh\necho "$(basename "$0") $*" >>"%s"\n' "$OPENED" >"$RIG_DIR/bin/xdg-open"
chmod +x "$RIG_DIR/bin/xdg-open"
export PATH="$RIG_DIR/bin:$PATH"

rig_record_start "$REC"
start_radio "$ADDRESS"
ctl() { playerctl -p lanling_radio "$@" 2>&1; }
status_is() { [ "$(ctl status)" = "$1" ]; }
wait_for 30 status_is Stopped || rig_fail "the media keys do not see it: '$(ctl status)'"
ctl play
wait_for 20 heard_tones 1.0 || rig_fail "play from the media keys: no sound"
wait_for 10 status_is Playing || rig_fail "status while playing: $(ctl status)"
ctl pause
wait_for 10 status_is Stopped || rig_fail "status after pause: $(ctl status)"
wait_for 10 heard_silence || rig_fail "still sound after pause from the media keys"
echo "media keys: played (heard) and paused"

# The About window's 查看新版 link.
click_main_at $((4 + 48 + 70)) $((23 + 120 + 16))
about_shown() { local w; w=$(rig_window 版本说明) && xwininfo -id "$w" | grep -q IsViewable; }
wait_for 20 about_shown || rig_fail "the About button showed no About window"
ABOUT=$(rig_window 版本说明)
read -r ax ay aw ah < <(rig_geometry "$ABOUT")
xdotool mousemove --sync $((ax + 4 + 16 + 6)) $((ay + 23 + 160 + 7)) click 1
page_opened() { grep -q 'downexe4273.html' "$OPENED" 2>/dev/null; }
wait_for 20 page_opened || rig_fail "the new-version link opened nothing"
echo "About link: $(cat "$OPENED")"
xdotool mousemove --sync $((ax + aw - 14)) $((ay + 13)) click 1
about_hidden() { ! about_shown; }
wait_for 20 about_hidden || rig_fail "the About window did not close"

close_main
rig_wait_exit 30 || rig_fail "the close box did not end the program"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC after the close box"
echo "close box: exit 0"

start_radio "$ADDRESS"
menu_open() { xdotool search --onlyvisible --pid "$APP_PID" --class Project2 2>/dev/null | grep -qv "^$MAIN\$"; }
read -r x y w h < <(rig_geometry "$MAIN")
xdotool mousemove --sync $((x + 100)) $((y + 12)) click 3
wait_for 20 menu_open || rig_fail "no system menu after a right click on the title"
xdotool key c
rig_wait_exit 30 || rig_fail "the system menu's Close did not end the program"
[ "$APP_RC" = 0 ] || rig_fail "exit code $APP_RC after the system menu's Close"
echo "system menu: exit 0"
echo PASS
