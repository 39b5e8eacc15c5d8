/*
 * Computes the levels of two test signals for one tick and writes them into the caller's snapshot.
 * Nothing is kept between calls: the position comes from the tick count or time passed in, and the
 * random sequence from the caller's generator.
 */
#include "dmx/samples.h"

#include <algorithm>
#include <cmath>

namespace orb::dmx {

namespace {

constexpr uint64_t kLoopPeriod = 440;  // ticks: 9.68 s at 22 ms
constexpr size_t kLoopChannel = 5;

// -1..1 to a level; the product is taken in 32-bit floats and truncated.
uint8_t wave_level(float value) {
    float level = std::trunc(value * 127.0f + 128.0f);
    return static_cast<uint8_t>(std::clamp(level, 0.0f, 255.0f));
}

}  // namespace

void apply_loop_sample(enttec::DmxFrame& snapshot, uint64_t tick_count) {
    const uint64_t p = tick_count % kLoopPeriod;
    // Folds the period into a triangle: tick 221 gives 440 - 221 = 219, the same level as tick
    // 219.
    const uint64_t q = p < kLoopPeriod / 2 ? p : kLoopPeriod - p;
    const float level = std::trunc(static_cast<float>(q) / 220.0f * 255.0f);
    snapshot[kLoopChannel - 1] = static_cast<uint8_t>(std::min(255.0f, level));
}

void apply_sine_sample(enttec::DmxFrame& snapshot, float t, std::mt19937& random) {
    snapshot[0] = wave_level(std::sin(2.0f * t));
    snapshot[1] = wave_level(std::cos(3.0f * t));
    snapshot[2] = wave_level(std::sin(5.0f * t));
    std::uniform_int_distribution<int> byte(0, 255);
    for (size_t channel = 11; channel <= 13; ++channel) snapshot[channel - 1] = static_cast<uint8_t>(byte(random));
}

}  // namespace orb::dmx
