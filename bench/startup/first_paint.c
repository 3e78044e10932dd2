/* Starts a program and reports, on one line, the milliseconds from its start to
 * the first drawing into a window of the given size, and its peak resident set
 * size in KiB over the whole run (which ends SETTLE_MS after that paint), and its
 * private (anonymous) resident memory in KiB at that end:
 *
 *   first_paint WIDTH HEIGHT SETTLE_MS PROGRAM [ARGS...]
 *
 * Drawing is seen through the X DAMAGE extension on every window created as a
 * child of the root window, so nothing in the program is changed or asked. */
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>

static long rss_anon_kib(pid_t pid) {
    char path[64], line[256];
    long kib = -1;
    snprintf(path, sizeof path, "/proc/%d/status", (int)pid);
    FILE* f = fopen(path, "r");
    if (!f) {
        return -1;
    }
    while (fgets(line, sizeof line, f)) {
        if (sscanf(line, "RssAnon: %ld", &kib) == 1) {
            break;
        }
    }
    fclose(f);
    return kib;
}

static double now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s WIDTH HEIGHT SETTLE_MS PROGRAM [ARGS...]\n", argv[0]);
        return 2;
    }
    const int width = atoi(argv[1]), height = atoi(argv[2]), settle = atoi(argv[3]);
    xcb_connection_t* c = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(c)) {
        fprintf(stderr, "no X display\n");
        return 2;
    }
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_damage_id);
    if (!ext || !ext->present) {
        fprintf(stderr, "no DAMAGE extension\n");
        return 2;
    }
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), NULL));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), NULL));

    const double start = now_ms();
    const pid_t pid = fork();
    if (pid == 0) {
        execvp(argv[4], argv + 4);
        perror(argv[4]);
        _exit(127);
    }
    double painted = -1;
    struct pollfd pfd = {xcb_get_file_descriptor(c), POLLIN, 0};
    while (painted < 0) {
        xcb_generic_event_t* e;
        while ((e = xcb_poll_for_event(c)) != NULL) {
            const int type = e->response_type & 0x7f;
            if (type == XCB_CREATE_NOTIFY) {
                const xcb_create_notify_event_t* cn = (const xcb_create_notify_event_t*)e;
                xcb_damage_create(c, xcb_generate_id(c), cn->window,
                                  XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
                xcb_flush(c);
            } else if (type == ext->first_event + XCB_DAMAGE_NOTIFY) {
                const xcb_damage_notify_event_t* dn = (const xcb_damage_notify_event_t*)e;
                if (dn->geometry.width == width && dn->geometry.height == height && painted < 0) {
                    painted = now_ms() - start;
                }
            }
            free(e);
        }
        if (xcb_connection_has_error(c)) {
            break;
        }
        if (waitpid(pid, NULL, WNOHANG) == pid) {
            fprintf(stderr, "%s ended before painting\n", argv[4]);
            return 1;
        }
        if (now_ms() - start > 30000) {
            fprintf(stderr, "%s painted nothing within 30 s\n", argv[4]);
            kill(pid, SIGKILL);
            return 1;
        }
        poll(&pfd, 1, 100);
    }
    usleep(settle * 1000);
    const long anon = rss_anon_kib(pid);
    kill(pid, SIGTERM);
    int status;
    struct rusage usage;
    if (wait4(pid, &status, 0, &usage) != pid) {
        perror("wait4");
        return 1;
    }
    printf("%.1f %ld %ld\n", painted, usage.ru_maxrss, anon);
    xcb_disconnect(c);
    return 0;
}
