/*
 * Wraps a QTimer whose timeout is passed on as the timer signal, and starts or stops it only when
 * the enabled flag changes.
 */
#include "platform/timer.h"

namespace platform {

TTimer::TTimer(QObject* owner, const QString& name, int intervalMs, bool enabled) : QObject(owner) {
    setObjectName(name);
    timer_.setInterval(intervalMs);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &TTimer::timer);
    // enabled_ begins as false, so true starts the timer here and false returns at once.
    setEnabled(enabled);
}

void TTimer::setEnabled(bool enabled) {
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    if (enabled) {
        timer_.start();
    } else {
        timer_.stop();
    }
}

}  // namespace platform
