// The per-session filter: gate, five-stage equaliser, volume and
// constant-power pan, then the spectrum tap, one sample at a time.
//
// It runs on the output's audio thread. It re-reads the live settings every
// 512 samples with a lock attempt that never waits, and re-derives gains and
// coefficients only when something relevant changed; between those points it
// uses its own copies, so the hot path is a handful of multiplications.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>

#include "audio/audio_settings.h"
#include "audio/cache.h"
#include "audio/eq_coefficients.h"
#include "audio/live_settings.h"
#include "audio/spectrum.h"

namespace orb::audio {

// Interleaved 16-bit samples pulled by an output, on the output's thread.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual uint16_t channels() const = 0;
    virtual uint32_t sample_rate() const = 0;
    // Fills up to `count` samples; fewer only at the end. Never blocks.
    virtual size_t read(int16_t* out, size_t count) noexcept = 0;
};

// A session's fades, in frames on the cue's own clock (frame 0 is the cue's
// start, whatever part of the file it begins with). Made by plan_fades(),
// which has already clamped them.
struct FadePlan {
    uint64_t in_frames = 0;   // the fade-in: cue frames [0, in_frames)
    uint64_t out_frames = 0;  // the fade-out: cue frames [cue_end - out_frames, cue_end)
    uint64_t cue_end = 0;     // where the fade-out reaches 0 and the sound ends
    uint64_t first_frame = 0; // the cue frame of the first sample played
    FadeCurve curve = FadeCurve::linear;
    bool any() const { return in_frames > 0 || out_frames > 0; }
};

// Where a session's fades lie. `file_frames` is the file's length, `offset_frame`
// the file frame the request asked to start at and `first_frame` the one the
// session really starts at (later when the session started late), all at
// `rate`. The cue's clock is `cue_offset_secs` (absent: 0) at `offset_frame`.
// The cue ends after `duration_secs` from its requested start, or with the file.
//
// Bad times are clamped, never refused: negative or NaN counts as 0, more than
// kMaxFadeSecs as that; a fade longer than the cue is cut to the cue; fades
// that overlap are shortened in proportion until they meet.
FadePlan plan_fades(const FadeRequest& fades, uint32_t rate, uint64_t file_frames, uint64_t offset_frame,
                    uint64_t first_frame, std::optional<double> duration_secs);

// A fade time made safe: 0 for negative or NaN, at most kMaxFadeSecs.
double clamp_fade_secs(double secs) noexcept;

// The fade gain at `u` (0 silent, 1 full), by curve: linear is u itself,
// equal power is sin(u * pi/2), from a polynomial good to about 1e-7.
inline float fade_shape(FadeCurve curve, float u) noexcept {
    if (curve == FadeCurve::linear) return u;
    // sin(x) for x in [0, pi/2] by its odd series up to x^11 (error < 6e-8).
    const float x = u * 1.57079632679489661923f, x2 = x * x;
    return x * (1.0f + x2 * (-1.0f / 6 + x2 * (1.0f / 120 + x2 * (-1.0f / 5040 + x2 * (1.0f / 362880 +
                                                                                      x2 * (-1.0f / 39916800))))));
}

// "Fade out and stop", from the thread that stops to the session's filter:
// the filter takes the newest request at its next block and fades from where
// it is to silence in that time; a shorter fade asked later wins.
class StopSignal {
public:
    // Any thread. `fade_secs` must already be clamped.
    void request(double fade_secs) noexcept {
        double now = fade_.load(std::memory_order_relaxed);
        while (fade_secs < now && !fade_.compare_exchange_weak(now, fade_secs, std::memory_order_relaxed)) {
        }
        serial_.fetch_add(1, std::memory_order_release);
    }
    bool requested() const noexcept { return serial_.load(std::memory_order_acquire) != 0; }
    uint64_t serial() const noexcept { return serial_.load(std::memory_order_acquire); }
    // The shortest fade asked for so far (infinite before the first request).
    double fade_secs() const noexcept { return fade_.load(std::memory_order_relaxed); }

private:
    std::atomic<uint64_t> serial_{0};
    std::atomic<double> fade_{std::numeric_limits<double>::infinity()};
};

class DynamicAudioFilter : public SampleSource {
public:
    // Plays audio->samples from `first_sample` on (a whole frame). Performs
    // the first sync, so the first sample already uses the initial settings.
    // With `fades`, the sound is shaped by them and ends at the cue's end;
    // with `stop`, a stop with a fade is carried out here.
    DynamicAudioFilter(SharedAudio audio, size_t first_sample, SharedLiveSettings settings,
                       std::shared_ptr<SpectrumSink> spectrum = nullptr, FadePlan fades = {},
                       std::shared_ptr<const StopSignal> stop = nullptr);

    uint16_t channels() const override { return channels_; }
    uint32_t sample_rate() const override { return sample_rate_; }
    size_t total_samples() const { return end_ - begin_; }

    size_t read(int16_t* out, size_t count) noexcept override {
        if (stop_ && stop_->serial() != stop_seen_) take_stop();
        size_t n = 0;
        while (n < count && pos_ < end_) out[n++] = next_sample();
        return n;
    }

    // What the filter applies now (for tests and meters).
    float left_gain() const { return left_gain_; }
    float right_gain() const { return right_gain_; }
    bool gate_active() const { return gate_active_; }
    float gate_threshold() const { return threshold_; }
    float gate_attack_coefficient() const { return attack_coef_; }
    float gate_release_coefficient() const { return release_coef_; }
    uint64_t gate_hold_length() const { return hold_length_; }
    float gate_gain() const { return gate_gain_; }
    // The fade gain of the frame played last (1 without fades).
    float fade_gain() const { return envelope_gain_; }
    bool stage_active(EqSlot slot) const { return stages_[size_t(slot)].active; }
    BiquadCoefficients stage(EqSlot slot) const { return stages_[size_t(slot)].c; }

private:
    struct Stage {
        BiquadCoefficients c;
        float s[2][2] = {{0, 0}, {0, 0}};  // [side][s1, s2]
        bool active = false;
    };
    // The applied equaliser band, kept without heap memory so that a sync on
    // the audio thread never allocates; the shape name is only compared.
    struct AppliedBand {
        bool present = false;
        float freq = 0, gain = 0;
        bool has_type = false;
        uint64_t type_hash = 0;
        std::optional<bool> enabled;
    };

    int16_t next_sample() noexcept {
        if (sync_countdown_ == 0) {
            sync_countdown_ = 512;
            sync();
        }
        --sync_countdown_;

        float x = float(audio_->samples[pos_++]) / 32768.0f;

        if (gate_active_) {
            float a = x < 0 ? -x : x;
            float c = a > envelope_ ? attack_coef_ : release_coef_;
            envelope_ = envelope_ * c + a * (1.0f - c);
            if (envelope_ > threshold_) {
                hold_counter_ = hold_length_;
                gate_gain_ = gate_gain_ * attack_coef_ + (1.0f - attack_coef_);
            } else if (hold_counter_ > 0) {
                --hold_counter_;
                gate_gain_ = gate_gain_ * attack_coef_ + (1.0f - attack_coef_);
            } else {
                gate_gain_ = gate_gain_ * release_coef_;
            }
            x *= gate_gain_;
        }

        const unsigned side = parity_;
        for (Stage& st : stages_) {
            if (!st.active) continue;
            float* s = st.s[side];
            float y = st.c.b0 * x + s[0];
            s[0] = st.c.b1 * x - st.c.a1 * y + s[1];
            s[1] = st.c.b2 * x - st.c.a2 * y;
            x = y;
        }

        float v;
        if (channels_ == 2) {
            v = x * (parity_ == 0 ? left_gain_ : right_gain_);
            parity_ ^= 1u;
        } else {
            v = x * volume_;
        }
        if (envelope_on_) {
            if (channel_ == 0) envelope_gain_ = next_envelope();
            if (++channel_ == channels_) channel_ = 0;
            v *= envelope_gain_;
        }
        if (side == 0) tap_.push(v);

        float scaled = v * 32768.0f;
        if (scaled > 32767.0f) scaled = 32767.0f;
        if (scaled < -32768.0f) scaled = -32768.0f;
        return int16_t(scaled);  // truncates toward zero
    }

    // The fade gain of the next frame, on the cue's clock; moves it on.
    float next_envelope() noexcept {
        const uint64_t f = cue_frame_++;
        float g = 1.0f;
        if (f < fades_.in_frames) g = fade_shape(fades_.curve, float(double(f) * in_scale_));
        if (f + fades_.out_frames >= fades_.cue_end && fades_.out_frames > 0)
            g *= fade_shape(fades_.curve, float(double(fades_.cue_end - f) * out_scale_));
        if (stop_total_ > 0) {
            g *= fade_shape(fades_.curve, float(double(stop_left_) * stop_scale_));
            if (stop_left_ == 0) end_ = std::min(end_, pos_ - 1 + channels_);  // silent from here: end
            else --stop_left_;
        }
        return g;
    }
    void take_stop() noexcept;
    void sync() noexcept;
    void apply(const LiveAudioConfig& live, const PreparedEq& prepared) noexcept;
    void apply_gain(const LiveAudioConfig& live) noexcept;
    void apply_gate(const LiveAudioConfig& live) noexcept;
    void apply_eq(const LiveAudioConfig& live, const PreparedEq& prepared) noexcept;
    bool eq_changed(const LiveAudioConfig& live) const noexcept;

    SharedAudio audio_;
    size_t begin_, pos_, end_;
    uint16_t channels_;
    uint32_t sample_rate_;
    SharedLiveSettings settings_;

    uint32_t sync_countdown_ = 0;
    unsigned parity_ = 0;

    float volume_ = 1.0f, pan_ = 0.0f;
    // What the previous sync read: a change that holds for a whole sync
    // interval is the end of a ramp and is applied, however small.
    float seen_volume_ = std::numeric_limits<float>::quiet_NaN();
    float seen_pan_ = std::numeric_limits<float>::quiet_NaN();
    float left_gain_ = 1.0f, right_gain_ = 1.0f;

    std::optional<GateConfig> gate_;
    bool gate_enabled_ = false;
    bool gate_active_ = false;
    float threshold_ = 0, attack_coef_ = 0, release_coef_ = 0;
    uint64_t hold_length_ = 0, hold_counter_ = 0;
    float envelope_ = 0.0f, gate_gain_ = 1.0f;

    bool eq_present_ = false;
    std::array<AppliedBand, 5> eq_bands_{};
    bool eq_enabled_ = false;
    std::array<Stage, 5> stages_{};

    FadePlan fades_;
    std::shared_ptr<const StopSignal> stop_;
    uint64_t stop_seen_ = 0;
    bool envelope_on_ = false;  // fades planned or a stop fade running
    uint16_t channel_ = 0;      // channel of the next sample within its frame
    uint64_t cue_frame_ = 0;
    double in_scale_ = 0, out_scale_ = 0, stop_scale_ = 0;
    uint64_t stop_total_ = 0, stop_left_ = 0;
    float envelope_gain_ = 1.0f;

    SpectrumTap tap_;
};

}  // namespace orb::audio
