#pragma once

#include <QObject>
#include <QString>
#include <memory>
#include <vector>

#include "engine/output/audio_output.h"
#include "engine/play_state.h"

namespace player {

// Plays one address at a time on a thread of its own. Every call returns at once:
// opening, stopping and releasing happen on the pipeline's thread, and what it
// reports arrives here as queued calls on the thread that owns the engine.
class MediaEngine : public QObject {
    Q_OBJECT
  public:
    // Without a factory the sound goes to the platform's output.
    explicit MediaEngine(AudioOutputFactory outputFactory = nullptr, QObject* parent = nullptr);
    ~MediaEngine() override;

    // Stops what plays and starts playing `url` anew.
    void open(const QString& url);
    // Stops and releases the stream; the engine is idle again.
    void close();
    void setVolume(int percent);
    void setMuted(bool muted);

  signals:
    void stateChanged(engine::PlayState state, const QString& detail);
    void bufferingProgress(int percent);
    void titleChanged(const QString& title);
    void positionChanged(qint64 ms);

  private:
    struct Session;
    struct Mailbox;
    struct Relay;
    void stopCurrent();
    void joinFinished(bool all);

    AudioOutputFactory outputFactory_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<Session> current_;
    std::vector<std::shared_ptr<Session>> stopping_;
    quint64 nextSession_ = 1;
    int volume_ = 50;
    bool muted_ = false;
};

}  // namespace player
