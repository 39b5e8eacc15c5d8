// The audio engine: the decoded-audio cache, the playback sessions with their
// live settings and stop generation, and the outputs they play on.
// The core owns one, like the DMX state, and hands it to the audio commands.
//
// Every session is a voice of the mixer of its output device (mixer.h): one
// stream per open device, opened on first use and kept while the engine
// lives, reopened when the sound server comes back after going away.
//
// Who runs what:
//   - the main thread: start_session(), update_settings(), stop_all(); each
//     returns at once, save that the first play on a device opens it;
//   - the command runtime: analyses wait for the cache there without holding
//     a runtime thread (audio.h);
//   - the decode pool (decode_pool.h): every decode, outside the cache lock;
//     a play whose file is still decoding is placed from there once it ends;
//   - the engine's service thread: hands out the voices' spectra, frees the
//     voices that ended and reopens outputs whose stream broke. It ticks
//     only while a voice or a reopening is under way;
//   - each output's audio thread: the mixer and the voices' filters (filter.h).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_settings.h"
#include "audio/cache.h"
#include "audio/decode_pool.h"
#include "audio/live_settings.h"
#include "bridge/events.h"
#include "common/result.h"

namespace orb::audio {

class OutputBackend;

inline constexpr const char* kDeviceNotFoundText = "Audio device not found";
inline constexpr const char* kOpenStreamFailedText = "Failed to open output stream:";
inline constexpr const char* kCreateSinkFailedText = "Failed to create audio sink:";
inline constexpr const char* kLoadAudioFailedText = "Failed to load audio into cache:";
inline constexpr const char* kSpawnFailedText = "failed to spawn thread";
inline constexpr const char* kTooManyVoicesText = "Too many voices";
// Sessions one output device plays at once; a play beyond it is refused.
inline constexpr size_t kMaxVoicesPerOutput = 128;
inline constexpr const char* kStartTimeText =
    "Invalid start time: give seconds on the output's clock, not negative and at most 24 hours ahead";
// How far ahead a start may be asked for.
inline constexpr double kMaxStartAheadSecs = 24 * 3600;
// The output buffer asked for when no setting says otherwise.
inline constexpr unsigned kDefaultBufferMs = 40;
inline constexpr unsigned kMinBufferMs = 5, kMaxBufferMs = 500;

// Where a voice with a start time was placed: the asked-for time on its
// frame, and how much later than it the voice began (0 when on time).
struct VoiceStart {
    double scheduled_secs = 0;
    double late_secs = 0;
};

// One open output, as get_audio_status reports it.
struct OutputStatus {
    std::string device_id;
    double time_secs = 0;  // the output's clock: the earliest time a start can still be placed on
    unsigned rate = 0;
    unsigned channels = 0;
    size_t voices = 0;     // voices the last mixed buffer played
    std::optional<double> latency_secs;
    bool streaming = false;  // false while the device is being reopened
};

class AudioEngine {
public:
    struct Options {
        std::shared_ptr<OutputBackend> backend;  // null: the audio host's
        unsigned decode_threads = DecodePool::default_size();
        unsigned buffer_ms = kDefaultBufferMs;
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
    // and the arrival time, opens the output on first use and queues the
    // voice. Failures a session reports on standard error (device, stream,
    // cache) answer success, as before; a bad start time and a full mixer
    // are refused. With a start time, answers where the voice was placed.
    Result<std::optional<VoiceStart>> start_session(PlayAudioRequest request, bridge::EventChannel* events);

    // Main thread: replaces the live settings of the newest session of that
    // id; an unknown id changes nothing.
    void update_settings(const UpdateAudioSettingsRequest& request);

    // Main thread: ends every session started before now. With a fade, each
    // one that sounds fades to silence over that time first (clamped as
    // clamp_fade_secs() says); sessions started later are not touched.
    // With `at_secs`, the stop happens at that time on each output's clock
    // (at once when it has passed, or is no time at all); the sound is
    // silent from that frame on, or fades from it.
    void stop_all(double fade_secs = 0, std::optional<double> at_secs = std::nullopt);

    // Moves on with every stop_all().
    uint64_t stop_generation() const;

    // The live settings registered under `id`, or null.
    SharedLiveSettings find_live_session(const std::string& id) const;

    // Sessions whose thread has not finished yet, and a wait for none to run.
    size_t running_sessions() const;
    bool wait_for_sessions(std::chrono::milliseconds timeout) const;

    // The open outputs; and one output, opened when it is not yet.
    std::vector<OutputStatus> outputs() const;
    Result<OutputStatus> output(const std::string& device_id);
    // Underruns of every output since the engine was made.
    uint64_t underruns() const;

    // The buffer outputs ask for; a change reopens the open ones (their
    // voices carry on). Clamped to [kMinBufferMs, kMaxBufferMs].
    unsigned buffer_ms() const;
    void set_buffer_ms(unsigned ms);

    std::shared_ptr<OutputBackend> backend() const;
    void set_backend(std::shared_ptr<OutputBackend> backend);

    // What the service thread shares with the engine.
    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// "fft_data" with its payload, fields in order.
void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count);

}  // namespace orb::audio
