// The equaliser's biquad coefficients, and the coefficients of a whole
// settings record worked out ahead, where the settings change, so that the
// audio thread only copies them.
#pragma once

#include <array>
#include <optional>

#include "audio/audio_settings.h"

namespace orb::audio {

// Normalised biquad coefficients (divided by a0).
struct BiquadCoefficients {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    bool operator==(const BiquadCoefficients&) const = default;
};

// The equaliser's band slots; the slot decides the filter shape.
enum class EqSlot { lowcut, low, mid, high, highcut };

// Cookbook coefficients for one band at `fs` (the file's rate), in 32-bit
// floats. Empty when the shape is bypassed (shelf or bell under 0.1 dB).
std::optional<BiquadCoefficients> stage_coefficients(EqSlot slot, float freq, float gain_db, float fs);

// The five stages for a settings record at a rate: empty where a stage is
// pass-through (no equaliser, switched off, no band, band off, bypassed).
struct PreparedEq {
    unsigned rate = 0;  // 0: nothing prepared
    std::array<std::optional<BiquadCoefficients>, 5> stages{};
};
PreparedEq prepare_eq(const LiveAudioConfig& config, unsigned rate);

}  // namespace orb::audio
