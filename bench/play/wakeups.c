/* Wakes 20 times a second and does nothing else: what the radio's docking ticks
 * cost on this machine before any of Qt's or the radio's own work. */
#include <poll.h>

int main(void) {
    for (;;) {
        poll(0, 0, 50);
    }
}
