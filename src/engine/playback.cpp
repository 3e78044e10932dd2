#include "engine/playback.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "engine/cpu_wait.h"
#include "engine/decoder/stream_decoder.h"

namespace engine {
namespace {

constexpr int kRate = kOutputFormat.sampleRate;
// Decoded sound goes to the output a whole arrival at a time (see readWatching),
// at most this much at once when the station sends faster than it plays.
constexpr size_t kBatchFrames = kRate / 4;
// How much sound must have been decoded before its bytes tell the stream's rate.
constexpr double kRateSampleMs = 1000;

}  // namespace

Playback::Playback(const AbortSignal& abort, const SessionControls& controls, AudioOutput& output,
                   SessionEvents& events, const PlaySettings& settings, int linkSilenceMs)
    : abort_(abort),
      controls_(controls),
      events_(events),
      settings_(settings),
      linkSilenceMs_(linkSilenceMs),
      keeper_(output, kOutputFormat, settings.startMs, settings.outputRetryMs, abort),
      sound_(kOutputFormat.sampleRate, kOutputFormat.channels, settings.positionMs),
      policy_(settings.buffer) {}

// Nothing of the last connection's sound reaches this one: the stream begins
// with its own counts, and its sound is due by the later of the opening deadline
// and the stall time.
void Playback::beginStream(const StationReader& station, const Deadline& deadline) {
    sound_.reset();
    decodedAny_ = false;
    noSound_ = false;
    linkSilent_ = false;
    station_ = &station;
    bytesTaken_ = 0;
    decodedMs_ = 0;
    lastSoundMs_ = nowMs();
    soundDueMs_ =
        std::max(nowMs() + settings_.stallMs,
                 std::chrono::duration<double, std::milli>(deadline.at.time_since_epoch()).count());
}

// Why the demuxer could not open the station's first bytes: the link's silence,
// bytes that made no sound, or what the station or the demuxer said.
FailureKind Playback::openFailure(const StationReader& station, FailureKind demuxer) const {
    const FailureKind said = station.failure();
    if (linkSilent_) {
        return station.silenceReason();
    }
    if (noSound_) {
        return FailureKind::NotAStream;
    }
    return said == FailureKind::Stalled || said == FailureKind::Encrypted ? said : demuxer;
}

// Why a stream that opened ended: `failure` is the last play's, `readFailed` and
// `ended` what the station's reads came to.
FailureKind Playback::endReason(const StationReader& station, FailureKind failure, bool readFailed,
                                bool ended) const {
    if (linkSilent_) {
        return station.silenceReason();
    }
    if (noSound_) {
        // Bytes came, sound did not: a stall, or no stream at all.
        return decodedAny_ ? FailureKind::Stalled : FailureKind::NotAStream;
    }
    if (!decodedAny_ && !readFailed && !ended && !aborted()) {
        // The demuxer gave up on what the station sends while it still sends.
        return FailureKind::NotAStream;
    }
    return failure == FailureKind::Dropped && station.failure() == FailureKind::Encrypted
               ? FailureKind::Encrypted
               : failure;
}

// Plays a station's bytes until they end or fail; a new segment (a new
// ASF header, an HLS discontinuity) opens the demuxer again on the same bytes.
FailureKind Playback::playStation(StationReader& station, const Deadline& deadline, bool* played) {
    FailureKind failure = FailureKind::Dropped;
    StreamDecoder decoder;
    beginStream(station, deadline);
    // A demuxer may ask again after a failed read: the station's failure stands
    // for the rest of this stream, rather than a new wait for each asking.
    bool failed = false;
    bool ended = false;
    const auto read = [this, &station, &failed, &ended](uint8_t* buffer, int size) {
        const int n = failed ? -1 : readWatching(station, buffer, size);
        bytesTaken_ += static_cast<uint64_t>(std::max(n, 0));
        failed = n < 0;
        ended = ended || n == 0;
        return n;
    };
    // The station is asked for its backlog only while it plays here.
    struct Forget {
        const StationReader*& station;
        ~Forget() { station = nullptr; }
    } forget{station_};
    const char* format = station.format();
    if (!decoder.openBytes(read, format, deadline, &failure)) {
        return openFailure(station, failure);
    }
    uint64_t titleSerial = 0;
    const auto pollTitle = [&] {
        uint64_t serial = 0;
        std::string t = station.title(&serial);
        if (serial != titleSerial) {
            titleSerial = serial;
            showTitle(t);
        }
    };
    const std::string name = station.stationName();
    for (;;) {
        failure = play(decoder, played, Batching::UntilTheStationWaits, pollTitle, name);
        if (aborted() || failure != FailureKind::Dropped || !station.nextSegment()) {
            break;
        }
        // A new header on the same connection: the next stream follows on it.
        const Deadline next = Deadline::in(settings_.stallMs, abort_);
        if (!decoder.openBytes(read, format, next, &failure)) {
            break;
        }
    }
    return endReason(station, failure, failed, ended);
}

FailureKind Playback::playUrl(const std::string& url, const Deadline& deadline, bool* played) {
    FailureKind failure = FailureKind::Refused;
    StreamDecoder decoder;
    // FFmpeg reads this form itself and cannot tell a silent link from a
    // station that sends nothing: the link's silence is waited out.
    if (!decoder.openUrl(url, deadline, linkSilenceMs_, &failure)) {
        return failure;
    }
    // FFmpeg reads this form itself: nothing says when a wait begins.
    return play(decoder, played, Batching::None, [] {}, {});
}

// Waits for the station in slices, watching the output meanwhile. Bytes that
// make no sound fail the stream after the stall time; a link that brings no
// byte at all is waited out on the same connection for the link's silence
// time, which does not count against the sound.
int Playback::readWatching(StationReader& station, uint8_t* buffer, int size) {
    // However many bytes come, no sound for the stall time is a stall.
    if (soundOverdue()) {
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
    double silentMs = 0;  // waited with no byte from the station
    for (;;) {
        int sliceMs = std::min(kWatchSliceMs, settings_.stallMs);
        // Sound held for the start goes out when it is due, without more data.
        const bool holding = sound_.hasHeld() && view_.state == BufferState::Starting;
        if (holding) {
            sliceMs = static_cast<int>(
                std::clamp(std::ceil(startDueMs_ - nowMs()), 0.0, static_cast<double>(sliceMs)));
        }
        const uint64_t before = station.received();
        const double sliceStart = nowMs();
        const int n = station.read(buffer, size, sliceMs);
        if (station.received() == before) {
            const double spent = nowMs() - sliceStart;
            silentMs += spent;
            soundDueMs_ += spent;
        } else {
            silentMs = 0;
        }
        if (n >= 0 || station.failure() != FailureKind::Stalled || aborted()) {
            return n;
        }
        if (holding && nowMs() >= startDueMs_) {
            deliverPending();
            continue;
        }
        if (soundOverdue()) {
            noSound_ = true;
            return -1;
        }
        if (silentMs >= linkSilenceMs_) {
            linkSilent_ = true;
            return -1;
        }
        watchOutput();
    }
}

// The station's sound that came and waits unread, at the rate its bytes have
// made sound so far: 0 until a second of it has been decoded.
double Playback::backlogMs() const {
    if (station_ == nullptr || decodedMs_ < kRateSampleMs || bytesTaken_ == 0) {
        return 0;
    }
    const double bytesPerMs = static_cast<double>(bytesTaken_) / decodedMs_;
    return static_cast<double>(station_->backlog()) / bytesPerMs;
}

// No sound for the stall time while bytes flow, or for the link's silence
// and the stall time together however the bytes come (a trickle).
bool Playback::soundOverdue() const {
    const double now = nowMs();
    return now > soundDueMs_ || now > lastSoundMs_ + linkSilenceMs_ + settings_.stallMs;
}

// Plays one stream until it ends or fails. Dropped at the end of a stream.
template <typename Poll>
FailureKind Playback::play(StreamDecoder& decoder, bool* played, Batching batching, Poll pollTitle,
                           const std::string& stationName) {
    showTitle(!decoder.title().empty() ? decoder.title() : stationName);
    // A chained Ogg stream's links bring titles of their own.
    uint64_t decoderTitle = decoder.titleSerial();
    // Where FFmpeg reads the station itself nothing wakes the engine when held
    // sound is due: the first sound goes out at once there.
    policy_ = settings_.buffer;
    if (batching == Batching::None) {
        policy_.startCoverMs = 0;
        // Nor is there a way to know what waits unread: no cushion is grown.
        policy_.cushionMs = 0;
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
        if (decoder.titleSerial() != decoderTitle) {
            decoderTitle = decoder.titleSerial();
            showTitle(!decoder.title().empty() ? decoder.title() : stationName);
        }
        decodedAny_ = true;
        decodedMs_ += static_cast<double>(pcm_.size()) * 1000 / (kRate * kOutputFormat.channels);
        lastSoundMs_ = nowMs();
        soundDueMs_ = lastSoundMs_ + settings_.stallMs;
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

void Playback::deliverPending() {
    if (sound_.hasPending() || sound_.hasHeld()) {
        delivered_ = deliver() || delivered_;
        sound_.dropPending();
    }
}

void Playback::showTitle(const std::string& t) {
    if (t != title_) {
        title_ = t;
        events_.title(t);
    }
}

void Playback::showState(PlayState state) {
    if (state != shown_) {
        shown_ = state;
        events_.state(state, state == PlayState::NoSoundServer ? keeper_.error() : std::string());
    }
}

// Looks after the output between pieces of sound: notices a lost server and
// a run dry, and looks for a server again when there is none.
void Playback::watchOutput() {
    if (!keeper_.watch()) {
        loseOutput();
        return;
    }
    noticeRunDry();
}

// Reads the open output's state: false when the server is gone; a run dry
// since the last look shows buffering, as silence was heard, however soon
// sound follows.
bool Playback::readOutput() {
    if (!keeper_.refresh()) {
        loseOutput();
        return false;
    }
    noticeRunDry();
    return true;
}

void Playback::noticeRunDry() {
    const OutputStatus& status = keeper_.status();
    if (keeper_.isOpen() && audible(view_.state) &&
        ranDry(view_, status.underruns, status.queuedMs, policy_)) {
        // The sound stopped: nothing is gathered yet for what comes next.
        showState(PlayState::Buffering);
        events_.buffering(0);
    }
}

// The output has closed with its server: what was held for it is gone.
void Playback::loseOutput() {
    sound_.drop();
    showState(PlayState::NoSoundServer);
}

bool Playback::ensureOutput() {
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
bool Playback::deliver() {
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
    in.backlogMs = backlogMs();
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

}  // namespace engine
