// The decoded-audio cache and the analysis that fills it.
//
// Files are decoded once, whole, into 16-bit samples at their own rate and
// channel count; playback only ever reads from here. Decoding happens on the
// decode pool, never under the cache's lock: the lock is held only to look a
// path up or to add a finished file, so a cached file is served at once
// while others decode, and a second request for a file that is being
// decoded waits for that one decode.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <memory>
#include <string>

#include "common/result.h"
#include <vector>

#include "audio/decode_pool.h"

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
inline constexpr const char* kOutOfMemoryText = "Not enough memory to decode the file";

// What an analysis answers.
struct AudioMetadata {
    std::vector<float> waveform;  // one peak per bin, 0..1
    double duration_secs = 0;
};

// Called with each whole percent reached while decoding, then with 100.
using ProgressFn = std::function<void(double percent)>;

// Decodes a whole file by its content, without the cache: what an analysis
// does on a cache miss.
Result<CachedAudio> decode_audio_file(const std::string& path, const ProgressFn& progress);

// The waveform of interleaved samples: 5 ms peaks gathered into 100 bins per
// second, at least 500 and at most 60000 bins.
AudioMetadata describe_samples(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sample_rate);

// A file in the cache: its samples and what its analysis answers.
struct AnalysedFile {
    SharedAudio audio;
    std::shared_ptr<const AudioMetadata> metadata;
};

class AudioCache {
public:
    using Done = std::function<void(Result<AnalysedFile>)>;

    // Decodes on `pool`, which must outlive the cache's last request.
    explicit AudioCache(DecodePool& pool) : pool_(pool) {}

    // Any thread; never waits for a decode. `done` gets the file or the error
    // text: at once on this thread when the file is cached, otherwise on a
    // decode-pool thread once the decode ends. Only the request that starts
    // a decode reports its progress; requests that join it see only the end.
    // A failed decode leaves nothing behind, so a later request tries again.
    void analyze(const std::string& path, ProgressFn progress, Done done);

    // Any thread but the audio thread: analyze() waited for.
    Result<AnalysedFile> analyze_and_wait(const std::string& path, const ProgressFn& progress);

    // Session threads: the cached samples, or kAudioNotCachedText. Waits only
    // while this very path is being decoded.
    Result<SharedAudio> get(const std::string& path);

    // Any thread; never waits. The cached samples, or kAudioNotCachedText,
    // at once; nothing while the file is being decoded: `later` then gets
    // them on a decode-pool thread once the decode ends.
    std::optional<Result<SharedAudio>> find_or_wait(const std::string& path,
                                                    std::function<void(Result<SharedAudio>)> later);

    // Decodes running or waiting for a pool thread, and decodes ever started.
    size_t decodes_in_flight() const;
    size_t decodes_started() const;

private:
    // One decode and the requests waiting for it.
    struct Decode {
        std::vector<Done> waiters;
    };
    void run_decode(const std::string& path, const ProgressFn& progress);

    DecodePool& pool_;
    mutable std::mutex mutex_;
    std::condition_variable decoded_;  // rung whenever a decode ends
    std::map<std::string, AnalysedFile> files_;  // only ever added to
    std::map<std::string, std::shared_ptr<Decode>> decoding_;
    size_t started_ = 0;
};

}  // namespace orb::audio
