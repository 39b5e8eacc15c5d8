#include "audio/filter.h"

#include <algorithm>
#include <cmath>

namespace orb::audio {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kSqrt2 = 1.41421356237309504880f;

// FNV-1a: the band's shape name is only ever compared, so a hash will do and
// the audio thread never copies a string.
uint64_t text_hash(const std::string& s) noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

const std::optional<EqBand>& band_of(const EqConfig& eq, size_t slot) {
    switch (EqSlot(slot)) {
        case EqSlot::lowcut: return eq.lowcut;
        case EqSlot::low: return eq.low;
        case EqSlot::mid: return eq.mid;
        case EqSlot::high: return eq.high;
        case EqSlot::highcut: break;
    }
    return eq.highcut;
}

BiquadCoefficients normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

std::optional<BiquadCoefficients> stage_coefficients(EqSlot slot, float freq, float gain_db, float fs) {
    const float w = 2.0f * kPi * freq / fs;
    const float cs = std::cos(w), sn = std::sin(w);
    switch (slot) {
        case EqSlot::lowcut: {
            float alpha = sn * 0.5f * kSqrt2;
            return normalised((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        }
        case EqSlot::highcut: {
            float alpha = sn * 0.5f * kSqrt2;
            return normalised((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        }
        case EqSlot::mid: {
            if (std::abs(gain_db) < 0.1f) return std::nullopt;
            float A = std::pow(10.0f, gain_db / 40.0f);
            float alpha = sn * 0.5f;
            return normalised(1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A);
        }
        case EqSlot::low:
        case EqSlot::high: {
            if (std::abs(gain_db) < 0.1f) return std::nullopt;
            float A = std::pow(10.0f, gain_db / 40.0f);
            float alpha = sn * 0.5f * kSqrt2;
            float k = 2 * std::sqrt(A) * alpha;
            if (slot == EqSlot::low) {
                return normalised(A * ((A + 1) - (A - 1) * cs + k), 2 * A * ((A - 1) - (A + 1) * cs),
                                  A * ((A + 1) - (A - 1) * cs - k), (A + 1) + (A - 1) * cs + k,
                                  -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - k);
            }
            return normalised(A * ((A + 1) + (A - 1) * cs + k), -2 * A * ((A - 1) + (A + 1) * cs),
                              A * ((A + 1) + (A - 1) * cs - k), (A + 1) - (A - 1) * cs + k,
                              2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - k);
        }
    }
    return std::nullopt;
}

DynamicAudioFilter::DynamicAudioFilter(SharedAudio audio, size_t first_sample, SharedLiveSettings settings,
                                       std::shared_ptr<SpectrumSink> spectrum)
    : audio_(std::move(audio)),
      begin_(std::min(first_sample, audio_->samples.size())),
      pos_(begin_),
      end_(audio_->samples.size()),
      channels_(audio_->channels),
      sample_rate_(audio_->sample_rate),
      settings_(std::move(settings)),
      tap_(audio_->sample_rate, std::move(spectrum)) {
    sync();
}

void DynamicAudioFilter::sync() noexcept {
    if (!settings_) return;
    settings_->try_read([this](const LiveAudioConfig& live) { apply(live); });
}

void DynamicAudioFilter::apply(const LiveAudioConfig& live) noexcept {
    apply_gain(live);
    apply_gate(live);
    apply_eq(live);
}

void DynamicAudioFilter::apply_gain(const LiveAudioConfig& live) noexcept {
    float vol = live.is_enabled == false ? 0.0f : live.volume.value_or(1.0f);
    float pan = live.pan.value_or(0.0f);
    if (!(std::abs(pan - pan_) > 0.01f || std::abs(vol - volume_) > 0.01f)) return;
    volume_ = vol;
    pan_ = pan;
    float p = std::clamp(pan, -100.0f, 100.0f);
    float theta = (p + 100.0f) / 200.0f * (kPi / 2.0f);
    left_gain_ = std::cos(theta) * vol * kSqrt2;
    right_gain_ = std::sin(theta) * vol * kSqrt2;
}

void DynamicAudioFilter::apply_gate(const LiveAudioConfig& live) noexcept {
    bool enabled = live.gate_enabled.value_or(false);
    if (live.gate == gate_ && enabled == gate_enabled_) return;
    gate_ = live.gate;
    gate_enabled_ = enabled;
    if (gate_ && gate_enabled_) {
        // Times are per sample across all channels: the gate sees one
        // interleaved signal.
        const float r = float(sample_rate_) * float(channels_);
        threshold_ = std::pow(10.0f, gate_->threshold / 20.0f);
        attack_coef_ = std::exp(-1.0f / (r * std::max(gate_->attack / 1000.0f, 0.001f)));
        release_coef_ = std::exp(-1.0f / (r * std::max(gate_->release / 1000.0f, 0.001f)));
        float hold = std::trunc(r * gate_->hold / 1000.0f);
        hold_length_ = hold > 0 ? uint64_t(hold) : 0;
        gate_active_ = true;
    } else {
        gate_active_ = false;
        gate_gain_ = 1.0f;
    }
}

bool DynamicAudioFilter::eq_changed(const LiveAudioConfig& live) const noexcept {
    if (live.eq_enabled.value_or(false) != eq_enabled_) return true;
    if (live.eq.has_value() != eq_present_) return true;
    if (!live.eq) return false;
    for (size_t i = 0; i < eq_bands_.size(); ++i) {
        const auto& band = band_of(*live.eq, i);
        const AppliedBand& applied = eq_bands_[i];
        if (band.has_value() != applied.present) return true;
        if (!band) continue;
        if (band->freq != applied.freq || band->gain != applied.gain || band->enabled != applied.enabled) return true;
        if (band->type.has_value() != applied.has_type) return true;
        if (band->type && text_hash(*band->type) != applied.type_hash) return true;
    }
    return false;
}

void DynamicAudioFilter::apply_eq(const LiveAudioConfig& live) noexcept {
    if (!eq_changed(live)) return;
    eq_enabled_ = live.eq_enabled.value_or(false);
    eq_present_ = live.eq.has_value();
    for (size_t i = 0; i < eq_bands_.size(); ++i) {
        AppliedBand applied;
        if (live.eq) {
            if (const auto& band = band_of(*live.eq, i)) {
                applied.present = true;
                applied.freq = band->freq;
                applied.gain = band->gain;
                applied.enabled = band->enabled;
                applied.has_type = band->type.has_value();
                applied.type_hash = band->type ? text_hash(*band->type) : 0;
            }
        }
        eq_bands_[i] = applied;
    }

    // Only coefficients change; the stages keep their state.
    for (size_t i = 0; i < stages_.size(); ++i) {
        Stage& st = stages_[i];
        const AppliedBand& band = eq_bands_[i];
        std::optional<BiquadCoefficients> c;
        if (eq_present_ && eq_enabled_ && band.present && band.enabled != false)
            c = stage_coefficients(EqSlot(i), band.freq, band.gain, float(sample_rate_));
        st.c = c.value_or(BiquadCoefficients{});
        st.active = c.has_value();
    }
}

}  // namespace orb::audio
