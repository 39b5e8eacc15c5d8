// One mixer per open output device: every playing session is a voice summed
// into the device's single stream, on the output's own sample clock.
//
// Who runs what:
//   - the audio thread (the output's stream pulls MixerCore::read()): renders
//     the voices, starts and ends them at exact frames, counts the clock. It
//     never allocates, locks, logs or waits;
//   - control threads (the engine's, serialised by the engine's lock): claim
//     a slot, queue a voice made whole beforehand, ask a voice to stop at a
//     frame, and free the slots the audio thread is done with.
//
// A slot moves free -> claimed -> queued -> playing -> done -> free; only
// the audio thread moves queued -> playing -> done, only control threads the
// rest. Everything a voice needs is allocated before it is queued and freed
// after it is done, off the audio thread.
//
// The clock counts frames at the output's rate since the output opened. The
// horizon is the first frame the audio thread has not started mixing: a voice
// queued for a frame at or past the horizon read after queueing starts on
// exactly that frame.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/mixer.h is internal to the audio module"
#endif

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_settings.h"
#include "audio/engine.h"
#include "audio/format_converter.h"
#include "audio/output.h"

namespace orb::audio {

inline constexpr size_t kMaxVoices = kMaxVoicesPerOutput;
inline constexpr uint64_t kNoFrame = std::numeric_limits<uint64_t>::max();
// The most frames mixed in one pass; longer reads are mixed in passes.
inline constexpr size_t kMaxMixFrames = 4096;

// A voice as it is queued: its sound already at the output's rate and
// channels, and where on the output's clock it starts and ends.
struct VoicePlan {
    std::unique_ptr<FormatConverter> sound;
    uint64_t start_frame = 0;
    uint64_t end_frame = kNoFrame;  // the duration's end, or none
    FadeCurve curve = FadeCurve::linear;  // the shape of a stop fade
    // Keeps to its start frame: begun later than it (queued while the buffer
    // holding that frame was being mixed), it skips the frames it missed, so
    // that the sound stays where its time puts it.
    bool in_step = false;
};

class MixerCore final : public SampleSource {
public:
    MixerCore(unsigned channels, unsigned rate);

    uint16_t channels() const override { return uint16_t(channels_); }
    uint32_t sample_rate() const override { return rate_; }

    // Audio thread: mixes the next `count / channels` frames. Never ends.
    size_t read(int16_t* out, size_t count) noexcept override;

    // ---- control threads, one at a time ----
    // A free slot, or nothing when all kMaxVoices are taken.
    std::optional<size_t> claim();
    // Gives back a claimed slot that was not queued.
    void unclaim(size_t slot);
    // Hands the voice to the audio thread.
    void queue(size_t slot, VoicePlan plan);
    // The frame a queued voice started on, once the audio thread took it.
    std::optional<uint64_t> started_frame(size_t slot) const;
    // Silent from `frame` on, after a fade of `fade_frames` that begins
    // there. A stop that ends the sound earlier than one asked before wins.
    void stop(size_t slot, uint64_t frame, uint64_t fade_frames);
    bool done(size_t slot) const;
    // Frees a done slot; the voice goes with the answer, off the audio thread.
    VoicePlan release(size_t slot);
    // Marks every voice done without the audio thread, so that release()
    // frees them: only while no stream pulls this core.
    void end_all_unpulled();

    // Any thread.
    uint64_t horizon() const { return horizon_.load(); }
    uint64_t clock() const { return clock_.load(std::memory_order_acquire); }
    size_t voices() const { return voices_.load(std::memory_order_relaxed); }

private:
    enum State : int { kFree, kClaimed, kQueued, kPlaying, kDone };

    struct Voice {
        std::atomic<int> state{kFree};
        VoicePlan plan;  // written before queued, read by the audio thread after
        std::atomic<uint64_t> started{kNoFrame};
        std::atomic<uint64_t> stop_frame{kNoFrame}, stop_fade{0};
        // Audio thread only.
        bool begun = false;
        uint64_t seen_stop = kNoFrame;
        // The stop fade now applied: u falls from u_from at fade_from to 0 at
        // fade_to; before fade_from the earlier fade (or unity) applies.
        bool fading = false;
        uint64_t fade_from = 0, fade_to = 0;
        double u_from = 1;
        bool prev_fading = false;
        uint64_t prev_from = 0, prev_to = 0;
        double prev_u = 1;
    };

    void mix(int16_t* out, size_t frames) noexcept;
    void render(Voice& v, uint64_t first, size_t frames) noexcept;
    static double fade_u(const Voice& v, uint64_t frame) noexcept;

    unsigned channels_, rate_;
    std::unique_ptr<Voice[]> slots_;
    std::vector<int32_t> sum_;
    std::vector<int16_t> scratch_;
    std::atomic<uint64_t> horizon_{0};
    std::atomic<uint64_t> clock_{0};
    std::atomic<size_t> voices_{0};
};

// One open output: the device, its one stream and sink, and the core that
// sink plays. Control threads only.
class OutputMixer {
public:
    struct Options {
        unsigned buffer_ms = 0;  // 0: the backend's own
    };

    // The errors are the session's standard-error lines (kDeviceNotFoundText,
    // kOpenStreamFailedText + " " + why, ...).
    static Result<std::unique_ptr<OutputMixer>> open(OutputBackend& backend, const std::string& device_id,
                                                     Options options);
    ~OutputMixer();

    MixerCore& core() { return *core_; }
    const std::string& device_id() const { return device_id_; }
    // False once the stream stopped pulling (the server went away).
    bool healthy() const { return sink_ && sink_->queued() > 0; }
    // Drops the broken stream and opens the device again; the core, its clock
    // and its voices carry on.
    Result<void> reopen(OutputBackend& backend);
    void set_buffer_ms(unsigned ms) { options_.buffer_ms = ms; }
    // Closes the stream; the core is pulled no more.
    void close();
    std::optional<double> latency_secs() const { return sink_ ? sink_->latency_secs() : std::nullopt; }

private:
    OutputMixer() = default;
    Result<void> connect(OutputBackend& backend, OutputDevice device);

    std::string device_id_;
    Options options_;
    std::shared_ptr<MixerCore> core_;
    std::unique_ptr<OutputStream> stream_;
    std::unique_ptr<OutputSink> sink_;
};

}  // namespace orb::audio
