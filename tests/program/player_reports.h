#pragma once

namespace player {
class PlayerControl;
}

// Reports the player's states and titles on stderr for the end-to-end tests,
// with the GUI thread's longest pause while the player works:
//   [player] <ms since start> state=<Name> maxgap=<ms> <display text>
//   [player] <ms since start> title=<title>
//   [player] <ms> cpu=<ms> at=<s.ms> gap=<ms>     (a pause over 50 ms)
//   [player] <ms> end maxgap=<ms>
void reportPlayer(player::PlayerControl* control);
