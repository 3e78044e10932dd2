#!/usr/bin/env bash
# The docking cycles under kwin_wayland, headless, with the compositor's own pointer moved
# as a user moves it (not an X pointer warp inside its XWayland): onto the window's
# strip, and away over the bare desktop, where no X window is.
set -u
source "$(dirname "$0")/lib.sh"
pointer_docking_checks kwin_wayland
echo PASS
