// 32-bit floats in JSON as their shortest decimal text ("0.1", not
// "0.10000000149011612"): what the reader gets back is the same float, and
// waveforms of 60000 values stay half the size.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/json_numbers.h is internal to the audio module"
#endif

#include <charconv>

namespace orb::audio {

inline double f32_json(float v) {
    char text[32];
    auto written = std::to_chars(text, text + sizeof text, v);
    double d = double(v);
    if (written.ec == std::errc()) std::from_chars(text, written.ptr, d);  // locale-independent
    return d;
}

}  // namespace orb::audio
