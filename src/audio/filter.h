// The per-session filter: gate, five-stage equaliser, volume and
// constant-power pan, then the spectrum tap, one sample at a time.
//
// It runs on the output's audio thread. It re-reads the live settings every
// 512 samples with a lock attempt that never waits, and re-derives gains and
// coefficients only when something relevant changed; between those points it
// uses its own copies, so the hot path is a handful of multiplications.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "audio/audio_settings.h"
#include "audio/cache.h"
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

// Normalised biquad coefficients (divided by a0).
struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// The equaliser's band slots; the slot decides the filter shape.
enum class EqSlot { lowcut, low, mid, high, highcut };

// Cookbook coefficients for one band at `fs` (the file's rate), in 32-bit
// floats. Empty when the shape is bypassed (shelf or bell under 0.1 dB).
std::optional<BiquadCoefficients> stage_coefficients(EqSlot slot, float freq, float gain_db, float fs);

class DynamicAudioFilter : public SampleSource {
public:
    // Plays audio->samples from `first_sample` on (a whole frame). Performs
    // the first sync, so the first sample already uses the initial settings.
    DynamicAudioFilter(SharedAudio audio, size_t first_sample, SharedLiveSettings settings,
                       std::shared_ptr<SpectrumSink> spectrum = nullptr);

    uint16_t channels() const override { return channels_; }
    uint32_t sample_rate() const override { return sample_rate_; }
    size_t total_samples() const { return end_ - begin_; }

    size_t read(int16_t* out, size_t count) noexcept override {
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
        if (side == 0) tap_.push(v);

        float scaled = v * 32768.0f;
        if (scaled > 32767.0f) scaled = 32767.0f;
        if (scaled < -32768.0f) scaled = -32768.0f;
        return int16_t(scaled);  // truncates toward zero
    }

    void sync() noexcept;
    void apply(const LiveAudioConfig& live) noexcept;
    void apply_gain(const LiveAudioConfig& live) noexcept;
    void apply_gate(const LiveAudioConfig& live) noexcept;
    void apply_eq(const LiveAudioConfig& live) noexcept;
    bool eq_changed(const LiveAudioConfig& live) const noexcept;

    SharedAudio audio_;
    size_t begin_, pos_, end_;
    uint16_t channels_;
    uint32_t sample_rate_;
    SharedLiveSettings settings_;

    uint32_t sync_countdown_ = 0;
    unsigned parity_ = 0;

    float volume_ = 1.0f, pan_ = 0.0f;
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

    SpectrumTap tap_;
};

}  // namespace orb::audio
