#include "engine/session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "engine/connector/retry_policy.h"
#include "engine/connector/station_address.h"
#include "engine/cpu_wait.h"
#include "engine/decoder/stream_decoder.h"
#include "engine/output/output_keeper.h"
#include "engine/sound_path.h"
#include "engine/station/station_walk.h"

namespace engine {
namespace {

constexpr int kChannels = kOutputFormat.channels;
constexpr int kRate = kOutputFormat.sampleRate;
// Waits for the station are cut into slices of this, so that the output's state
// is watched while no data comes (a lost sound server or a run dry shows within
// one slice); an abort ends a wait at once.
constexpr int kWatchSliceMs = 250;
// Decoded sound goes to the output a whole arrival at a time (see readWatching),
// at most this much at once when the station sends faster than it plays.
constexpr size_t kBatchFrames = kRate / 4;

double nowMs() {
    return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

// After this many failed attempts in a row, every form of the address is tried
// again, not only the one that played.
constexpr int kFailuresBeforeEveryForm = 2;

class Session : public StreamPlayer {
  public:
    Session(const AbortSignal& abort, const SessionControls& controls, AudioOutput& output,
            SessionEvents& events, const SessionSettings& settings)
        : abort_(abort),
          controls_(controls),
          events_(events),
          s_(settings),
          keeper_(output, kOutputFormat, settings.startMs, settings.outputRetryMs, abort),
          sound_(kOutputFormat.sampleRate, kOutputFormat.channels, settings.positionMs),
          policy_(settings.buffer),
          walk_(abort, WalkSettings{settings.openDeadlineMs, settings.nameServer, settings.trust},
                *this) {}

    void run(const std::string& url) {
        if (!parseStationAddress(url)) {
            events_.failed(FailureKind::UnknownAddress);
            return;
        }
        url_ = url;
        events_.state(PlayState::Connecting, {});
        // The sound server is reached while the station is: off the path to the
        // first sound, and a stream that exists before its first data plays that
        // data at once.
        keeper_.openInBackground();
        int failures = 0;
        bool afterPlaying = false;
        while (!aborted()) {
            bool played = false;
            const FailureKind failure = guardedAttempt(&played);
            if (aborted()) {
                return;
            }
            if (played) {
                failures = 0;
            }
            afterPlaying = failures == 0 ? played : afterPlaying;
            ++failures;
            // A station that keeps failing in the form it played in may have moved
            // to another: every form has its turn again.
            if (failures >= kFailuresBeforeEveryForm) {
                walk_.tryEveryForm();
            }
            const FailureKind reason = failure;
            if (!waitToRetry(retryDelayMs(failures, afterPlaying), reason)) {
                return;
            }
            events_.retrying(reason, 0);
            shown_ = PlayState::Reconnecting;
        }
    }

  private:
    bool aborted() const { return abort_.raised(); }

    // Nothing a station does ends the program: a failure of the engine itself
    // within an attempt (memory, threads) fails that attempt, which is retried.
    FailureKind guardedAttempt(bool* played) {
        try {
            return attempt(played);
        } catch (const std::exception&) {
            return FailureKind::EngineFault;
        }
    }

    // Counts down to the next attempt, second by second.
    bool waitToRetry(int ms, FailureKind reason) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        int shown = -1;
        for (;;) {
            if (aborted()) {
                return false;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) {
                return true;
            }
            const int seconds = secondsShown(static_cast<int>(left));
            if (seconds != shown) {
                shown = seconds;
                events_.retrying(reason, seconds);
                shown_ = PlayState::Reconnecting;
            }
            watchOutput();
            // Wakes for the next second of the countdown or the next look at the output.
            const long long toNextSecond = left - (static_cast<long long>(seconds) - 1) * 1000;
            abort_.sleepFor(static_cast<int>(
                std::clamp<long long>(std::min<long long>(toNextSecond, kWatchSliceMs), 1, left)));
        }
    }

    FailureKind attempt(bool* played) { return walk_.attempt(url_, played); }

    void note(const std::string& text) override { events_.note(text); }

    // Plays a station's bytes until they end or fail; a new segment (a new
    // ASF header, an HLS discontinuity) opens the demuxer again on the same bytes.
    FailureKind playStation(StationReader& station, const Deadline& deadline,
                            bool* played) override {
        FailureKind failure = FailureKind::Dropped;
        StreamDecoder decoder;
        // Nothing of the last connection's sound reaches this one.
        sound_.reset();
        decodedAny_ = false;
        noSound_ = false;
        soundDueMs_ = std::max(
            nowMs() + s_.stallMs,
            std::chrono::duration<double, std::milli>(deadline.at.time_since_epoch()).count());
        // A demuxer may ask again after a failed read: the station's failure stands
        // for the rest of this stream, rather than a new wait for each asking.
        bool failed = false;
        bool ended = false;
        const auto read = [this, &station, &failed, &ended](uint8_t* buffer, int size) {
            const int n = failed ? -1 : readWatching(station, buffer, size);
            failed = n < 0;
            ended = ended || n == 0;
            return n;
        };
        const char* format = station.format();
        if (!decoder.openBytes(read, format, deadline, &failure)) {
            const FailureKind said = station.failure();
            if (noSound_) {
                return FailureKind::NotAStream;
            }
            return said == FailureKind::Stalled || said == FailureKind::Encrypted ? said : failure;
        }
        uint64_t titleSerial = 0;
        const std::string name = station.stationName();
        for (;;) {
            failure = play(
                decoder, played, Batching::UntilTheStationWaits,
                [&] {
                    uint64_t serial = 0;
                    std::string t = station.title(&serial);
                    if (serial != titleSerial) {
                        titleSerial = serial;
                        showTitle(t);
                    }
                },
                name);
            if (aborted() || failure != FailureKind::Dropped || !station.nextSegment()) {
                break;
            }
            // A new header on the same connection: the next stream follows on it.
            const Deadline next = Deadline::in(s_.stallMs, abort_);
            if (!decoder.openBytes(read, format, next, &failure)) {
                break;
            }
        }
        if (noSound_) {
            // Bytes came, sound did not: a stall, or no stream at all.
            return decodedAny_ ? FailureKind::Stalled : FailureKind::NotAStream;
        }
        if (!decodedAny_ && !failed && !ended && !aborted()) {
            // The demuxer gave up on what the station sends while it still sends.
            return FailureKind::NotAStream;
        }
        return failure == FailureKind::Dropped && station.failure() == FailureKind::Encrypted
                   ? FailureKind::Encrypted
                   : failure;
    }

    FailureKind playUrl(const std::string& url, const Deadline& deadline, bool* played) override {
        FailureKind failure = FailureKind::Refused;
        StreamDecoder decoder;
        if (!decoder.openUrl(url, deadline, s_.stallMs, &failure)) {
            return failure;
        }
        // FFmpeg reads this form itself: nothing says when a wait begins.
        return play(decoder, played, Batching::None, [] {}, {});
    }

    // Waits for the station in slices, watching the output meanwhile; gives up
    // after the stall time without data.
    int readWatching(StationReader& station, uint8_t* buffer, int size) {
        // However many bytes come, no sound for the stall time is a stall.
        if (nowMs() > soundDueMs_) {
            noSound_ = true;
            return -1;
        }
        // What has arrived is read without waiting; before a wait, the sound
        // decoded so far goes out in one piece. With the reserve in place the
        // output is then woken once per arrival rather than once per decoded frame.
        if (sound_.hasPending()) {
            const int n = station.read(buffer, size, 0);
            if (n >= 0 || station.failure() != FailureKind::Stalled || aborted()) {
                return n;
            }
            deliverPending();
        }
        int waited = 0;
        for (;;) {
            int sliceMs = std::min(kWatchSliceMs, s_.stallMs);
            // Sound held for the start goes out when it is due, without more data.
            const bool holding = sound_.hasHeld() && view_.state == BufferState::Starting;
            if (holding) {
                sliceMs = static_cast<int>(std::clamp(std::ceil(startDueMs_ - nowMs()), 0.0,
                                                      static_cast<double>(sliceMs)));
            }
            const int n = station.read(buffer, size, sliceMs);
            if (n >= 0 || station.failure() != FailureKind::Stalled || aborted()) {
                return n;
            }
            waited += sliceMs;
            if (holding && nowMs() >= startDueMs_) {
                deliverPending();
                continue;
            }
            if (waited >= s_.stallMs) {
                noSound_ = true;
                return -1;
            }
            watchOutput();
        }
    }

    enum class Batching { None, UntilTheStationWaits };

    // Plays one stream until it ends or fails. Dropped at the end of a stream.
    template <typename Poll>
    FailureKind play(StreamDecoder& decoder, bool* played, Batching batching, Poll pollTitle,
                     const std::string& stationName) {
        showTitle(!decoder.title().empty() ? decoder.title() : stationName);
        // Where FFmpeg reads the station itself nothing wakes the engine when held
        // sound is due: the first sound goes out at once there.
        policy_ = s_.buffer;
        if (batching == Batching::None) {
            policy_.startCoverMs = 0;
        }
        view_ = BufferView{};
        view_.underruns = keeper_.status().underruns;
        if (!*played) {
            showState(PlayState::Buffering);
        }
        FailureKind failure = FailureKind::Dropped;
        sound_.dropPending();
        delivered_ = false;
        for (;;) {
            if (aborted()) {
                return FailureKind::Dropped;
            }
            pcm_.clear();
            const StreamDecoder::Next next = decoder.next(&pcm_, &failure);
            if (next != StreamDecoder::Next::Sound) {
                // What came before the end or the failure is still heard.
                deliverPending();
                silentSinceWaitMs_ = cpuWaitMs();
                *played = *played || delivered_;
                return next == StreamDecoder::Next::End ? FailureKind::Dropped : failure;
            }
            pollTitle();
            decodedAny_ = true;
            soundDueMs_ = nowMs() + s_.stallMs;
            sound_.add(pcm_);
            // The first sound goes out as soon as it is decoded; after it, the
            // sound of one arrival goes out in one piece.
            if (batching == Batching::None || view_.state == BufferState::Starting ||
                sound_.pendingFrames() >= kBatchFrames) {
                deliverPending();
            }
            *played = *played || delivered_;
        }
    }

    void deliverPending() {
        if (sound_.hasPending() || sound_.hasHeld()) {
            delivered_ = deliver() || delivered_;
            sound_.dropPending();
        }
    }

    void showTitle(const std::string& t) {
        if (t != title_) {
            title_ = t;
            events_.title(t);
        }
    }

    void showState(PlayState state) {
        if (state != shown_) {
            shown_ = state;
            events_.state(state,
                          state == PlayState::NoSoundServer ? keeper_.error() : std::string());
        }
    }

    // Looks after the output between pieces of sound: notices a lost server and
    // a run dry, and looks for a server again when there is none.
    void watchOutput() {
        if (!keeper_.watch()) {
            loseOutput();
            return;
        }
        noticeRunDry();
    }

    // Reads the open output's state: false when the server is gone; a run dry
    // since the last look shows buffering, as silence was heard, however soon
    // sound follows.
    bool readOutput() {
        if (!keeper_.refresh()) {
            loseOutput();
            return false;
        }
        noticeRunDry();
        return true;
    }

    void noticeRunDry() {
        const OutputStatus& status = keeper_.status();
        if (keeper_.isOpen() && audible(view_.state) &&
            ranDry(view_, status.underruns, status.queuedMs, policy_)) {
            showState(PlayState::Buffering);
        }
    }

    // The output has closed with its server: what was held for it is gone.
    void loseOutput() {
        sound_.drop();
        showState(PlayState::NoSoundServer);
    }

    bool ensureOutput() {
        bool fresh = false;
        const bool open = keeper_.ensure(&fresh);
        if (fresh) {
            view_ = BufferView{};
        } else if (!open) {
            showState(PlayState::NoSoundServer);
        }
        return open;
    }

    // Hands the pending sound to the output as the buffer policy says; true
    // when sound went out.
    bool deliver() {
        const size_t frames = sound_.pendingFrames();
        if ((frames == 0 && !sound_.hasHeld()) || !ensureOutput()) {
            return false;
        }
        if (!readOutput()) {
            return false;
        }
        BufferInput in;
        in.nowMs = nowMs();
        in.queuedMs = keeper_.status().queuedMs;
        in.underruns = keeper_.status().underruns;
        in.pieceMs = static_cast<double>(frames) * 1000.0 / kRate;
        if (view_.state == BufferState::Starting) {
            in.cpuWaitMs = cpuWaitMs() - silentSinceWaitMs_;
        }
        const BufferStep step = bufferStep(view_, in, policy_);
        view_ = step.next;
        // Sound that waits for the start goes after what already waits.
        sound_.prepare(step.tempo, controls_.muted.load() ? 0 : controls_.volume.load());
        if (!step.write) {
            startDueMs_ = startDueAt(view_, in.queuedMs, policy_);
            showState(PlayState::Buffering);
            events_.buffering(bufferingPercent(view_, policy_));
            return false;
        }
        const std::vector<int16_t>& out = sound_.held();
        if (!keeper_.write(out.data(), sound_.heldFrames())) {
            loseOutput();
            return false;
        }
        showState(PlayState::Playing);
        // The elapsed time counts the station's sound, whatever the tempo.
        if (const auto ms = sound_.sent()) {
            events_.position(*ms);
        }
        return true;
    }

    const AbortSignal& abort_;
    const SessionControls& controls_;
    SessionEvents& events_;
    const SessionSettings s_;
    OutputKeeper keeper_;
    SoundPath sound_;
    std::string url_;
    // The stream's sound: when more must have been decoded at the latest, and
    // whether it came too late (bytes flowing or not).
    double soundDueMs_ = 0;
    bool decodedAny_ = false;
    bool noSound_ = false;

    BufferView view_;
    // The engine thread's wait for a CPU when the sound last stopped coming (0:
    // the thread's start): how busy the machine was while the next start was
    // prepared.
    double silentSinceWaitMs_ = 0;
    std::vector<int16_t> pcm_;  // what the decoder gave last
    bool delivered_ = false;    // sound went out in this stream
    double startDueMs_ = 0;     // when held sound must go out at the latest, while starting
    BufferPolicy policy_;       // the settings' policy, as it applies to this stream
    PlayState shown_ = PlayState::Connecting;
    std::string title_;
    StationWalk walk_;
};

}  // namespace

void runSession(const std::string& url, const AbortSignal& abort, const SessionControls& controls,
                AudioOutput& output, SessionEvents& events, const SessionSettings& settings) {
    try {
        Session(abort, controls, output, events, settings).run(url);
    } catch (const std::exception&) {
        // Outside any attempt (the output's opening thread could not start):
        // this Listen ends, saying so; the program goes on.
        if (!abort.raised()) {
            events.failed(FailureKind::EngineFault);
        }
    }
}

}  // namespace engine
