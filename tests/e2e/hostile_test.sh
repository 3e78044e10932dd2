#!/usr/bin/env bash
# A station that tries to hurt the radio cannot: for each way it misbehaves the
# player shows a reason within the opening deadline or the stall time, Pause
# brings the engine back to idle at once (its threads as before Listen, no CPU
# spent), quitting is quick while the station still misbehaves, and the GUI
# thread never stalls.
set -u
source "$(dirname "$0")/lib.sh"
rig_desktop_up
rig_sound_up
machine_ticks_up
# The goals, measured from the click (see click_timed.py); under the sanitizers
# the program runs several times slower (RADIO_E2E_TIME_SCALE).
scale=${RADIO_E2E_TIME_SCALE:-1}
MAX_GAP_MS=$((50 * scale))
IDLE_MS=$((100 * scale))
QUIT_MS=$((300 * scale))

threads() { ls /proc/"$APP_PID"/task | wc -l; }
cpu_ticks() { awk '{print $14 + $15}' /proc/"$APP_PID"/stat; }
shows_reason_since() { tail -n +"$1" "$RIG_DIR/app.log" | grep -qE "state=(Reconnecting|Error) .*[^…]$"; }
reason_since() {
    tail -n +"$1" "$RIG_DIR/app.log" | grep -E "state=(Reconnecting|Error) " | tail -1 |
        sed 's/.*maxgap=[0-9]* //'
}

# hostile MODE ADDRESS LIMIT_S [title]
hostile() {
    local mode=$1 mark t0 took idle_ms before cpu0 cpu1 threads_now quit_ms longest own
    rig_hostile_up "$mode"
    start_radio "${2//PORT/$HOSTILE_PORT}"
    # Threads before the first Listen, once the window is settled.
    sleep_until_settled() { [ "$(log_lines)" -ge 1 ]; }
    wait_for 5 sleep_until_settled
    before=$(threads)
    mark=$(log_lines)
    t0=$(now)
    listen
    if [ "${4:-}" = title ]; then
        # Plays on, with the longest title the format allows.
        wait_for "$3" state_is Playing || rig_fail "$mode: not playing: $(last_state)"
        wait_for 10 grep -q "title=Hostile Title x" "$RIG_DIR/app.log" ||
            rig_fail "$mode: the title was not shown"
        took="plays, title shown"
    else
        wait_for "$3" shows_reason_since "$mark" ||
            rig_fail "$mode: no reason within $3 s: $(tail -n +"$mark" "$RIG_DIR/app.log" | grep state= | tail -3)"
        took="\"$(reason_since "$mark")\" after $(printf "%.2f" "$(seconds_since "$t0")") s"
    fi
    # Pause: the engine's threads gone, and no CPU spent in the second after.
    idle_ms=$(pause_timed "$before")
    threads_now=$(threads)
    cpu0=$(cpu_ticks)
    sleep 1
    cpu1=$(cpu_ticks)
    # Listen again, and quit while the station misbehaves.
    listen
    wait_for 2 has_state_since Connecting "$mark"
    sleep 0.5
    quit_ms=$(close_timed)
    rig_wait_exit 10 || rig_fail "$mode: the program did not end"
    read -r longest own < <(gaps_since "$mark")
    echo "  $mode: $took; idle ${idle_ms} ms after Pause (threads $threads_now, before $before;" \
        "CPU $((cpu1 - cpu0)) ticks in the next second); quit ${quit_ms} ms; GUI pause ${own} ms"
    ((threads_now <= before)) || rig_fail "$mode: $threads_now threads after Pause, $before before Listen"
    ((idle_ms <= IDLE_MS)) || rig_fail "$mode: idle only ${idle_ms} ms after Pause"
    ((cpu1 - cpu0 <= 2)) || rig_fail "$mode: $((cpu1 - cpu0)) ticks of CPU in the second after Pause"
    ((quit_ms <= QUIT_MS)) || rig_fail "$mode: quitting took ${quit_ms} ms"
    ((own <= MAX_GAP_MS)) || rig_fail "$mode: the GUI thread stalled ${own} ms"
}

echo "Hostile stations"
hostile flood "http://127.0.0.1:PORT/radio" 8
hostile keepalive "mmsh://127.0.0.1:PORT/radio" 8
hostile emptydata "mmsh://127.0.0.1:PORT/radio" 8
hostile endlesshead "mmsh://127.0.0.1:PORT/radio" 8
hostile endlessheader "mmsh://127.0.0.1:PORT/radio" 8
hostile absurd "http://127.0.0.1:PORT/radio" 8
hostile hugemeta "http://127.0.0.1:PORT/radio" 8 title
hostile redirectloop "http://127.0.0.1:PORT/radio" 8
hostile selfplaylist "http://127.0.0.1:PORT/radio.m3u" 8
echo PASS
