// The audio engine: the decoded-audio cache, the playback sessions with their
// live settings and stop generation, and the output backend they play on.
// The core owns one, like the DMX state, and hands it to the audio commands.
//
// Who runs what:
//   - the main thread: start_session(), update_settings(), stop_all(); each
//     returns at once;
//   - the command runtime: analyses wait for the cache there without holding
//     a runtime thread (audio.h);
//   - the decode pool (decode_pool.h): every decode, outside the cache lock;
//   - one session thread per started session: opens the device, looks the
//     file up, then waits for its end in 10 ms steps;
//   - the output's audio thread: the session's filter (filter.h).
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "audio/audio_settings.h"
#include "audio/cache.h"
#include "audio/decode_pool.h"
#include "audio/live_settings.h"
#include "bridge/events.h"

namespace orb::audio {

class OutputBackend;

inline constexpr const char* kDeviceNotFoundText = "Audio device not found";
inline constexpr const char* kOpenStreamFailedText = "Failed to open output stream:";
inline constexpr const char* kCreateSinkFailedText = "Failed to create audio sink:";
inline constexpr const char* kLoadAudioFailedText = "Failed to load audio into cache:";
inline constexpr const char* kSpawnFailedText = "failed to spawn thread";

class AudioEngine {
public:
    struct Options {
        std::shared_ptr<OutputBackend> backend;  // null: the audio host's
        unsigned decode_threads = DecodePool::default_size();
    };

    AudioEngine();
    explicit AudioEngine(Options options);
    // Stops every session and gives them two seconds to close their devices;
    // a session thread still running after that keeps what it uses alive.
    ~AudioEngine();
    AudioEngine(const AudioEngine&) = delete;
    AudioEngine& operator=(const AudioEngine&) = delete;

    AudioCache& cache();

    // Main thread: registers the session's live settings under its id at
    // once (so every later update reaches it), captures the stop generation
    // and the arrival time, and starts the session thread. False when no
    // thread could be made; nothing is left registered then.
    bool start_session(PlayAudioRequest request, bridge::EventChannel* events);

    // Main thread: replaces the live settings of the newest session of that
    // id; an unknown id changes nothing.
    void update_settings(const UpdateAudioSettingsRequest& request);

    // Main thread: ends every session started before now. With a fade, each
    // one that sounds fades to silence over that time first (clamped as
    // clamp_fade_secs() says); sessions started later are not touched.
    void stop_all(double fade_secs = 0);

    // Moves on with every stop_all().
    uint64_t stop_generation() const;

    // The live settings registered under `id`, or null.
    SharedLiveSettings find_live_session(const std::string& id) const;

    // Sessions whose thread has not finished yet, and a wait for none to run.
    size_t running_sessions() const;
    bool wait_for_sessions(std::chrono::milliseconds timeout) const;

    std::shared_ptr<OutputBackend> backend() const;
    void set_backend(std::shared_ptr<OutputBackend> backend);

    // What session threads share with the engine; kept alive by each of them.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// "fft_data" with its payload, fields in order.
void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count);

}  // namespace orb::audio
