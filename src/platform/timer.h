#pragma once

#include <QObject>
#include <QTimer>

namespace platform {

// A periodic timer whose Enabled flag behaves like a stored property: setting it
// to the value it already has changes nothing, in particular it does not restart
// the running period (QTimer::start() would).
class TTimer : public QObject {
    Q_OBJECT
  public:
    TTimer(QObject* owner, const QString& name, int intervalMs, bool enabled = true);

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    int interval() const { return timer_.interval(); }

  signals:
    void timer();  // one tick

  private:
    QTimer timer_;
    bool enabled_ = false;
};

}  // namespace platform
