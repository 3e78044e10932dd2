#!/usr/bin/env bash
# What a screen reader finds, over AT-SPI on a private accessibility bus: the main
# window's buttons by their captions, the player's buttons by what they do, the
# volume as a slider with its value, the player's state as text; the About
# window's five links by their own captions and the banner by its notes.
set -u
source "$(dirname "$0")/lib.sh"
[ -x /usr/libexec/at-spi-bus-launcher ] || rig_fail "at-spi2-core is missing"
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || rig_fail "python3-pyatspi is missing"
rig_desktop_up
rig_bus_up
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$RIG_DIR/atspi.log" 2>&1 &
RIG_PIDS+=($!)
a11y_bus() {
    dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress
}
wait_for 15 a11y_bus || rig_fail "the accessibility bus did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1

rig_start_app "$PROJECT2"
wait_for 30 rig_window 澜翎收音机 || rig_fail "no main window"
MAIN=$(rig_window 澜翎收音机)
tree="$RIG_DIR/tree.txt"
read_tree() { /usr/bin/python3 "$(dirname "$0")/atspi_tree.py" Project2 >"$tree" 2>&1; }
has() { grep -qF -- "$1" "$tree"; }
tree_has() { read_tree && has "$1"; }
wait_for 20 tree_has "slider | 音量" ||
    rig_fail "the player is not on the accessibility bus: $(cat "$tree")"
for line in "push button | 收听 |" "push button | 暂停 |" "push button | 关于澜翎收音机V2.0 |" \
    "push button | 播放 |" "push button | 静音 |" "slider | 音量 |" "| 播放器 | 就绪"; do
    has "$line" || rig_fail "not found: '$line' in: $(cat "$tree")"
done
grep -F "slider | 音量 |" "$tree" | grep -q "| 50" || rig_fail "the volume's value: $(grep -F 音量 "$tree")"
echo "main window: $(grep -cF ' | ' "$tree") objects"

click_main_at $((4 + 48 + 70)) $((23 + 120 + 16))  # the About button
wait_for 20 rig_window 版本说明 || rig_fail "no About window"
wait_for 20 tree_has "link | 中国站长论坛" ||
    rig_fail "the About window is not on the accessibility bus: $(cat "$tree")"
for caption in 制作:砾川坊 此版为V2.0，点击查看有无新版软件 落伍者站长论坛 A5站长论坛 中国站长论坛; do
    has "link | $caption |" || rig_fail "no link named '$caption': $(grep link "$tree")"
done
has "| 版本说明 | 澜翎收音机V2.0版说明" || rig_fail "the banner's notes: $(grep 版本说明 "$tree")"
cp "$tree" "${E2E_SHOTS:-$RIG_DIR}/atspi-about.txt" 2>/dev/null
echo PASS
