// Brings a session's samples to the format an output device takes: its
// channel count, and its rate where the device cannot take the file's own.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/format_converter.h is internal to the audio module"
#endif

#include <memory>
#include <vector>

#include <soxr.h>

#include "audio/cache.h"
#include "audio/filter.h"

namespace orb::audio {

class FormatConverter {
public:
    // Made before the stream starts; `max_frames` is the most one fill asks for.
    static Result<std::unique_ptr<FormatConverter>> make(std::shared_ptr<SampleSource> source,
                                                           unsigned out_channels, unsigned out_rate,
                                                           size_t max_frames);
    ~FormatConverter();
    FormatConverter(const FormatConverter&) = delete;
    FormatConverter& operator=(const FormatConverter&) = delete;

    // Audio thread: writes `frames` whole frames to `out`; silence once the
    // source has ended. Answers whether the source had samples left for it.
    bool fill(int16_t* out, size_t frames) noexcept;

    unsigned out_channels() const { return out_channels_; }

private:
    FormatConverter() = default;
    size_t read_source(int16_t* into, size_t frames) noexcept;  // whole frames, zero-padded
    static size_t soxr_input(void* self, soxr_in_t* data, size_t frames);

    std::shared_ptr<SampleSource> source_;
    unsigned in_channels_ = 0, out_channels_ = 0;
    size_t max_frames_ = 0;
    std::vector<int16_t> in_buf_, mid_buf_;
    soxr_t soxr_ = nullptr;
    bool source_ended_ = false;
};

// Copies `frames` frames from `in_channels` to `out_channels`: a mono source
// goes to every output channel, channels the source lacks are silent, and
// channels the device lacks are dropped.
void map_channels(const int16_t* in, unsigned in_channels, int16_t* out, unsigned out_channels, size_t frames);

}  // namespace orb::audio
