/*
 * Turns a player control's signals into lines on stderr and measures how long the GUI thread was
 * held up, by timing the gaps between ticks of a 10 ms timer. One heap-allocated record of times
 * is shared by all the lambdas. The timer starts with the first state change, and the control's
 * destruction prints the longest gap and frees the record.
 */
#include "player_reports.h"

#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "engine/play_state.h"
#include "player/player_control.h"

namespace {

// Ticks every 10 ms on the GUI thread and keeps the longest time between two.
struct TickWatch {
    QElapsedTimer sinceStart;
    QElapsedTimer sinceTick;
    qint64 longest = 0;
    qint64 cpuAtTick = 0;
};

// CPU time used by the calling thread, so it must be called on the thread being measured.
// Fractions are dropped: 1 s and 2999999 ns give 1002.
qint64 threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

}  // namespace

void reportPlayer(player::PlayerControl* control) {
    auto* ticks = new TickWatch;
    ticks->sinceStart.start();
    // A child of the control, so it is deleted with it. That happens after destroyed() has freed
    // the record, but no tick can run in between.
    auto* timer = new QTimer(control);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, control, [ticks] {
        // The first tick has nothing to measure from, so it only takes the starting values.
        if (ticks->sinceTick.isValid()) {
            const qint64 gap = ticks->sinceTick.elapsed();
            ticks->longest = std::max(ticks->longest, gap);
            const qint64 cpu = threadCpuMs();
            if (gap > 50) {
                // How much of the pause the GUI thread spent working: the rest it
                // waited, for the X server or for a processor.
                timespec now{};
                clock_gettime(CLOCK_MONOTONIC, &now);
                // With gap=80 and cpu=5, the thread worked for 5 ms and waited for about 75.
                std::fprintf(stderr, "[player] %lld cpu=%lld at=%lld.%03ld gap=%lld\n",
                             static_cast<long long>(ticks->sinceStart.elapsed()),
                             static_cast<long long>(cpu - ticks->cpuAtTick),
                             static_cast<long long>(now.tv_sec), now.tv_nsec / 1000000,
                             static_cast<long long>(gap));
            }
            ticks->cpuAtTick = cpu;
        } else {
            ticks->cpuAtTick = threadCpuMs();
        }
        // Restarted last, so that the time spent writing the line above is not counted in the next
        // gap.
        ticks->sinceTick.start();
    });
    QObject::connect(control, &QObject::destroyed, [ticks] {
        std::fprintf(stderr, "[player] %lld end maxgap=%lld\n",
                     static_cast<long long>(ticks->sinceStart.elapsed()),
                     static_cast<long long>(ticks->longest));
        delete ticks;
    });
    // The state held before any signal is written here directly; no tick has run yet, hence the
    // fixed zeros.
    std::fprintf(stderr, "[player] 0 state=%s maxgap=0 %s\n",
                 engine::playStateName(control->state()), qPrintable(control->stateText()));
    QObject::connect(
        control, &player::PlayerControl::titleChanged, control, [ticks](const QString& title) {
            std::fprintf(stderr, "[player] %lld title=%s\n",
                         static_cast<long long>(ticks->sinceStart.elapsed()), qPrintable(title));
            std::fflush(stderr);
        });
    QObject::connect(control, &player::PlayerControl::noted, control, [ticks](const QString& text) {
        std::fprintf(stderr, "[player] %lld note=%s\n",
                     static_cast<long long>(ticks->sinceStart.elapsed()), qPrintable(text));
        std::fflush(stderr);
    });
    QObject::connect(control, &player::PlayerControl::stateChanged, control,
                     [ticks, timer](engine::PlayState s, const QString& text) {
                         // The pauses that count are those while the player works.
                         if (!timer->isActive()) {
                             // Started once only, since start() on a running timer would begin its
                             // interval anew.
                             timer->start();
                         }
                         std::fprintf(stderr, "[player] %lld state=%s maxgap=%lld %s\n",
                                      static_cast<long long>(ticks->sinceStart.elapsed()),
                                      engine::playStateName(s),
                                      static_cast<long long>(ticks->longest), qPrintable(text));
                         std::fflush(stderr);
                     });
}
