#include "player/media_engine.h"

#include <QMetaObject>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "player/engine_loader.h"
#include "player/failure_text.h"

namespace player {

using engine::PlayState;

// One Listen: the thread that plays it and what the GUI shares with it.
struct MediaEngine::Session {
    quint64 id = 0;
    engine::AbortSignal abort;
    std::atomic<bool> finished{false};
    engine::SessionControls controls;
    std::thread thread;
};

// The pipeline threads post through this; the engine cuts it when it goes away,
// so a thread that outlives it posts into nothing. A letter waits here under the
// mailbox's own lock, and an empty queued call has the engine read the oldest:
// what a letter holds is handed over under that lock, not inside Qt's event.
struct MediaEngine::Mailbox {
    struct Letter {
        quint64 session = 0;
        std::function<void(MediaEngine&)> call;
    };

    std::mutex mutex;
    MediaEngine* engine = nullptr;
    std::deque<Letter> letters;

    void post(quint64 session, std::function<void(MediaEngine&)> call) {
        std::lock_guard lock(mutex);
        if (engine == nullptr) {
            return;
        }
        letters.push_back({session, std::move(call)});
        QMetaObject::invokeMethod(engine, "readMailbox", Qt::QueuedConnection);
    }
};

struct MediaEngine::Relay : engine::SessionEvents {
    std::shared_ptr<Mailbox> mailbox;
    quint64 session = 0;

    void state(PlayState s, const std::string& detail) override {
        const QString text = QString::fromStdString(detail);
        mailbox->post(session, [s, text](MediaEngine& e) { emit e.stateChanged(s, text); });
    }
    void retrying(engine::FailureKind reason, int secondsLeft) override {
        const QString text = failureText(reason);
        mailbox->post(session,
                      [text, secondsLeft](MediaEngine& e) { emit e.retrying(text, secondsLeft); });
    }
    void failed(engine::FailureKind reason) override {
        const QString text = failureText(reason);
        mailbox->post(session,
                      [text](MediaEngine& e) { emit e.stateChanged(PlayState::Error, text); });
    }
    void note(const std::string& text) override {
        const QString t = QString::fromStdString(text);
        mailbox->post(session, [t](MediaEngine& e) { emit e.noted(t); });
    }
    void buffering(int percent) override {
        mailbox->post(session, [percent](MediaEngine& e) { emit e.bufferingProgress(percent); });
    }
    void title(const std::string& t) override {
        const QString text = QString::fromStdString(t);
        mailbox->post(session, [text](MediaEngine& e) { emit e.titleChanged(text); });
    }
    void position(int64_t ms) override {
        mailbox->post(session, [ms](MediaEngine& e) { emit e.positionChanged(ms); });
    }
};

MediaEngine::MediaEngine(engine::AudioOutputFactory outputFactory, QObject* parent)
    : QObject(parent), outputFactory_(outputFactory), mailbox_(std::make_shared<Mailbox>()) {
    mailbox_->engine = this;
}

MediaEngine::~MediaEngine() {
    {
        std::lock_guard lock(mailbox_->mutex);
        mailbox_->engine = nullptr;
    }
    stopCurrent();
    joinFinished(true);
}

void MediaEngine::readMailbox() {
    Mailbox::Letter letter;
    {
        std::lock_guard lock(mailbox_->mutex);
        if (mailbox_->letters.empty()) {
            return;
        }
        letter = std::move(mailbox_->letters.front());
        mailbox_->letters.pop_front();
    }
    // Reports of a session that was stopped meanwhile are stale.
    if (current_ && current_->id == letter.session) {
        letter.call(*this);
    }
}

void MediaEngine::open(const QString& url) {
    stopCurrent();
    joinFinished(false);
    auto session = std::make_shared<Session>();
    session->id = nextSession_++;
    session->controls.volume = volume_;
    session->controls.muted = muted_;
    current_ = session;
    const std::string address = url.toStdString();
    session->thread = std::thread([session, address, mailbox = mailbox_, factory = outputFactory_,
                                   settings = settings_, proxySource = proxySource_]() mutable {
        Relay relay;
        relay.mailbox = mailbox;
        relay.session = session->id;
        std::string error;
        // Whatever fails in here ends this Listen with its reason, never the program.
        try {
            if (proxySource) {
                settings.walk.proxy = proxySource();
            }
            if (const engine::EngineModule* module = loadEngineModule(&error)) {
                std::unique_ptr<engine::AudioOutput> output =
                    factory != nullptr ? factory() : nullptr;
                module->run(address, session->abort, session->controls, output.get(), relay,
                            settings);
            } else {
                relay.state(PlayState::Error, engineMissingText().toStdString());
            }
        } catch (const std::exception&) {
            relay.failed(engine::FailureKind::EngineFault);
        }
        session->finished = true;
    });
}

void MediaEngine::close() {
    stopCurrent();
    joinFinished(false);
}

void MediaEngine::setVolume(int percent) {
    volume_ = percent;
    if (current_) {
        current_->controls.volume = percent;
    }
}

void MediaEngine::setMuted(bool muted) {
    muted_ = muted;
    if (current_) {
        current_->controls.muted = muted;
    }
}

void MediaEngine::stopCurrent() {
    if (current_) {
        current_->abort.raise();
        stopping_.push_back(std::move(current_));
        current_.reset();
    }
}

// Threads that have been told to stop are joined once they have finished: the GUI
// thread never waits for one, except at the engine's end. Every wait in the engine
// ends at once on its abort (a name lookup within 50 ms); a thread that still has not
// finished after 2 s is let go rather than hold up quitting.
void MediaEngine::joinFinished(bool all) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (auto it = stopping_.begin(); it != stopping_.end();) {
        Session& s = **it;
        if (all) {
            while (!s.finished && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
        if (s.finished) {
            s.thread.join();
            it = stopping_.erase(it);
        } else if (all) {
            s.thread.detach();
            it = stopping_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace player
