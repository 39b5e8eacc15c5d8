// The decoded-audio cache and the analysis that fills it.
//
// Files are decoded once, whole, into 16-bit samples at their own rate and
// channel count; playback only ever reads from here.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace orb::audio {

// One decoded file; read-only once made. Sessions share it with the cache.
struct CachedAudio {
    std::vector<int16_t> samples;  // interleaved, frame after frame
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
};
using SharedAudio = std::shared_ptr<const CachedAudio>;

inline constexpr const char* kAudioNotCachedText = "Audio not found in memory cache. Analysis must run first.";
inline constexpr const char* kUnrecognizedFormatText = "Unrecognized format";

// What an analysis answers.
struct AudioMetadata {
    std::vector<float> waveform;  // one peak per bin, 0..1
    double duration_secs = 0;
};

// Either the value or the error text.
template <class T>
using Outcome = std::variant<T, std::string>;

// Called with each whole percent reached while decoding, then with 100.
using ProgressFn = std::function<void(double percent)>;

// Decodes `path` into the cache (or takes it from there) and builds the
// waveform. Holds the cache lock throughout, so analyses run one at a time.
// Blocks for as long as decoding takes: call it off the UI thread.
Outcome<AudioMetadata> analyze_into_cache(const std::string& path, const ProgressFn& progress);

// Decodes a whole file by its content, without the cache: what an analysis
// does on a cache miss.
Outcome<CachedAudio> decode_audio_file(const std::string& path, const ProgressFn& progress);

// A new reference to the cached file, or kAudioNotCachedText. Waits while an
// analysis runs.
Outcome<SharedAudio> get_cached_audio(const std::string& path);

// The waveform of interleaved samples: 5 ms peaks gathered into 100 bins per
// second, at least 500 and at most 60000 bins.
AudioMetadata describe_samples(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sample_rate);

}  // namespace orb::audio
