// AAC in ADTS (.aac) and audio in MP4 (.m4a, .mp4) decoded through
// libavformat and libavcodec; libsndfile reads none of these. Only those two
// containers are taken, so every other format keeps its own decoder and its
// own error text.
//
// The length is the one ffprobe reports: the encoder's priming samples at
// the start are dropped as the container says (an MP4 edit list), and the
// padding of the last frame is cut to the stream's stated duration. A raw
// ADTS stream states neither, so it decodes whole (within one 1024-sample
// frame of ffprobe's estimate).
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/libav_reader.h is internal to the audio module"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/result.h"

namespace orb::audio {

inline constexpr const char* kNoAudioStreamText = "The file holds no audio stream";
inline constexpr const char* kDamagedFileText = "The file is damaged or incomplete";

class LibavReader {
public:
    // Reads the file behind `fd` from its start with pread (the caller keeps
    // the descriptor and its position). Errors: kUnrecognizedFormatText when
    // the content is neither ADTS nor MP4; kDamagedFileText when it is but
    // cannot be read (an MP4 cut short loses its index); kNoAudioStreamText
    // for a video-only file; otherwise the decoder's own text.
    static Result<std::unique_ptr<LibavReader>> open(int fd);
    ~LibavReader();
    LibavReader(const LibavReader&) = delete;
    LibavReader& operator=(const LibavReader&) = delete;

    unsigned channels() const;
    unsigned sample_rate() const;
    // Frames the container says the stream holds, or 0 when it does not say.
    uint64_t frames_stated() const;
    // What the stream is expected to hold: the stated length, or for ADTS a
    // guess from its bit rate (it may be off either way); 0 when unknown.
    uint64_t frames_expected() const;

    // Up to `frames` interleaved 16-bit frames; fewer only at the end (a
    // damaged packet is skipped).
    size_t read(int16_t* out, size_t frames);

    struct State;

private:
    explicit LibavReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orb::audio
