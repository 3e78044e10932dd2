/* Reveal latency of the docked main window: the time from the pointer reaching
 * the 3-pixel strip of the window hidden at the top to the window standing at
 * Top 0. Moves the real pointer; one line per round, in milliseconds:
 *
 *   reveal_latency WINDOW_ID STRIP_X HIDDEN_TOP ROUNDS
 *
 * Each round moves the pointer away, waits until the window is hidden, waits a
 * random part of a tick so the rounds do not keep one phase, then puts the
 * pointer on the strip. */
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

static xcb_connection_t* c;
static xcb_window_t root, win;

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static int window_top(void) {
    xcb_translate_coordinates_reply_t* r =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, win, root, 0, 0), NULL);
    const int top = r ? r->dst_y : -100000;
    free(r);
    return top;
}

/* Waits for the window's top to become `top`: woken by its configure events,
 * and looking every 2 ms as well in case the window manager sends none. */
static double wait_top(int top, double deadline_ms) {
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    const double start = now_ms();
    for (;;) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            free(e);
        }
        if (window_top() == top) {
            return now_ms();
        }
        if (now_ms() - start > deadline_ms) {
            return -1;
        }
        poll(&pfd, 1, 2);
    }
}

static void warp(int x, int y) {
    xcb_warp_pointer(c, XCB_NONE, root, 0, 0, 0, 0, (int16_t)x, (int16_t)y);
    xcb_flush(c);
}

int main(int argc, char** argv) {
    if (argc != 5) {
        fprintf(stderr, "usage: %s WINDOW_ID STRIP_X HIDDEN_TOP ROUNDS\n", argv[0]);
        return 2;
    }
    win = (xcb_window_t)strtoul(argv[1], NULL, 0);
    const int strip_x = atoi(argv[2]), hidden = atoi(argv[3]), rounds = atoi(argv[4]);
    c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, win, XCB_CW_EVENT_MASK, &mask);
    srand((unsigned)getpid());
    for (int i = 0; i < rounds; ++i) {
        warp(100, 700);
        if (wait_top(hidden, 10000) < 0) {
            fprintf(stderr, "the window did not hide (top %d)\n", window_top());
            return 1;
        }
        usleep(100000 + (useconds_t)(rand() % 50000));
        warp(strip_x, 1);
        /* The pointer is where it was sent once the server has answered a request
         * sent after the move. */
        free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));
        const double reached = now_ms();
        const double shown = wait_top(0, 10000);
        if (shown < 0) {
            fprintf(stderr, "the window did not come back (top %d)\n", window_top());
            return 1;
        }
        printf("%.2f\n", shown - reached);
        fflush(stdout);
    }
    xcb_disconnect(c);
    return 0;
}
