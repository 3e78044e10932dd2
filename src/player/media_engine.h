#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

#include "engine/output/audio_output.h"
#include "engine/play_state.h"
#include "engine/session.h"

namespace player {

// Plays one address at a time on a thread of its own. Every call returns at once:
// opening, stopping and releasing happen on the pipeline's thread, and what it
// reports arrives here as queued calls on the thread that owns the engine.
class MediaEngine : public QObject {
    Q_OBJECT
  public:
    // Without a factory the sound goes to the platform's output.
    explicit MediaEngine(engine::AudioOutputFactory outputFactory = nullptr,
                         QObject* parent = nullptr);
    // How sessions reach the station (deadlines, the name server to ask).
    void setSettings(const engine::SessionSettings& settings) { settings_ = settings; }
    // Where each Listen reads the proxy setup from, on its own thread (the
    // desktop's settings may take a while to read); none: no proxy.
    void setProxySource(std::function<engine::ProxySetup()> source) {
        proxySource_ = std::move(source);
    }
    ~MediaEngine() override;

    // Stops what plays and starts playing `url` anew.
    void open(const QString& url);
    // Stops and releases the stream; the engine is idle again.
    void close();
    void setVolume(int percent);
    void setMuted(bool muted);

  signals:
    void stateChanged(engine::PlayState state, const QString& detail);
    // The station failed for `reason` and is tried again in `secondsLeft` (0: now).
    void retrying(const QString& reason, int secondsLeft);
    void bufferingProgress(int percent);
    void titleChanged(const QString& title);
    void positionChanged(qint64 ms);
    // What the engine chose on the listener's behalf, for the log.
    void noted(const QString& text);

  private:
    // Delivers the oldest letter the pipeline threads posted.
    Q_INVOKABLE void readMailbox();

    struct Session;
    struct Mailbox;
    struct Relay;
    void stopCurrent();
    void joinFinished(bool all);

    engine::AudioOutputFactory outputFactory_;
    engine::SessionSettings settings_;
    std::function<engine::ProxySetup()> proxySource_;
    std::shared_ptr<Mailbox> mailbox_;
    std::shared_ptr<Session> current_;
    std::vector<std::shared_ptr<Session>> stopping_;
    quint64 nextSession_ = 1;
    int volume_ = 50;
    bool muted_ = false;
};

}  // namespace player
