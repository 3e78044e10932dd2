#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/buffer/buffer_policy.h"
#include "engine/connector/abort_signal.h"
#include "engine/listen_types.h"
#include "engine/output/output_keeper.h"
#include "engine/sound_path.h"
#include "engine/station/station_walk.h"

namespace engine {

class StreamDecoder;

// Plays what the walk finds into the output, for one Listen: decodes it, holds
// the first sound as the buffer policy says, sends it through the sound's path,
// keeps the output, and tells the listener what is heard. Everything runs on
// the engine's thread.
class Playback : public StreamPlayer {
  public:
    // Waits for the station are cut into slices of this, so that the output's
    // state is watched while no data comes (a lost sound server or a run dry shows
    // within one slice); an abort ends a wait at once.
    static constexpr int kWatchSliceMs = 250;

    // `linkSilenceMs`: how long the link may bring no byte before the station is
    // reached again (the walk's setting).
    Playback(const AbortSignal& abort, const SessionControls& controls, AudioOutput& output,
             SessionEvents& events, const PlaySettings& settings, int linkSilenceMs);

    // Starts reaching the sound server, off the path to the first sound: a
    // stream that exists before the station's first data plays that data at once.
    void start() { keeper_.openInBackground(); }
    FailureKind playStation(StationReader& station, const Deadline& deadline,
                            bool* played) override;
    FailureKind playUrl(const std::string& url, const Deadline& deadline, bool* played) override;
    void note(const std::string& text) override { events_.note(text); }
    // Looks after the output between pieces of sound: notices a lost server and
    // a run dry, and looks for a server again when there is none.
    void watchOutput();
    // The retry countdown is shown: whatever comes next is shown anew.
    void countdownShown() { shown_ = PlayState::Reconnecting; }

  private:
    enum class Batching { None, UntilTheStationWaits };

    bool aborted() const { return abort_.raised(); }
    void beginStream(const StationReader& station, const Deadline& deadline);
    FailureKind openFailure(const StationReader& station, FailureKind demuxer) const;
    FailureKind endReason(const StationReader& station, FailureKind failure, bool readFailed,
                          bool ended) const;
    int readWatching(StationReader& station, uint8_t* buffer, int size);
    bool soundOverdue() const;
    double backlogMs() const;
    template <typename Poll>
    FailureKind play(StreamDecoder& decoder, bool* played, Batching batching, Poll pollTitle,
                     const std::string& stationName);
    void deliverPending();
    bool deliver();
    void showTitle(const std::string& t);
    void showState(PlayState state);
    bool readOutput();
    void noticeRunDry();
    void loseOutput();
    bool ensureOutput();

    const AbortSignal& abort_;
    const SessionControls& controls_;
    SessionEvents& events_;
    const PlaySettings settings_;
    const int linkSilenceMs_;
    OutputKeeper keeper_;
    SoundPath sound_;
    // The stream's sound: when more must have been decoded at the latest, and
    // whether it came too late (bytes flowing or not).
    double soundDueMs_ = 0;
    bool decodedAny_ = false;
    bool noSound_ = false;
    double lastSoundMs_ = 0;   // when the decoder last gave sound (or the stream began)
    bool linkSilent_ = false;  // no byte came for the link's silence time
    // The station playing, and how many of its bytes made how much sound.
    const StationReader* station_ = nullptr;
    uint64_t bytesTaken_ = 0;
    double decodedMs_ = 0;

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
};

}  // namespace engine
