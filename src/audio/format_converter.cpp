/*
 * Turns a source's 16-bit samples into the channel count and rate of an output, pulling just what
 * each request needs. A request is filled in pieces no larger than the working buffers. Where the
 * rates differ, soxr drives the reading through a callback and works in the source's channels; the
 * channels are mapped afterwards. Once a read comes up short the source counts as ended, and the
 * rest of the output is silence.
 */
#include "audio/format_converter.h"

#include <algorithm>
#include <cstring>

namespace orb::audio {

// Mono goes to each output channel; otherwise extra inputs are dropped and extra outputs are
// silent, so {5, 6} on four channels becomes {5, 6, 0, 0}. The buffers must not overlap when
// channels are added.
void map_channels(const int16_t* in, unsigned in_channels, int16_t* out, unsigned out_channels, size_t frames) {
    for (size_t f = 0; f < frames; ++f) {
        const int16_t* src = in + f * in_channels;
        int16_t* dst = out + f * out_channels;
        for (unsigned c = 0; c < out_channels; ++c)
            dst[c] = c < in_channels ? src[c] : (in_channels == 1 ? src[0] : int16_t(0));
    }
}

Result<std::unique_ptr<FormatConverter>> FormatConverter::make(std::shared_ptr<SampleSource> source,
                                                                 unsigned out_channels, unsigned out_rate,
                                                                 size_t max_frames) {
    std::unique_ptr<FormatConverter> c(new FormatConverter);
    c->in_channels_ = std::max<unsigned>(source->channels(), 1);
    c->out_channels_ = std::max<unsigned>(out_channels, 1);
    c->max_frames_ = std::max<size_t>(max_frames, 1);
    c->in_buf_.assign(c->max_frames_ * c->in_channels_, 0);
    // Read before the source is moved away on the next line, which leaves `source` null.
    const unsigned in_rate = source->sample_rate();
    c->source_ = std::move(source);
    if (in_rate != out_rate) {
        soxr_error_t error = nullptr;
        soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_INT16_I);
        soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
        c->soxr_ = soxr_create(double(in_rate), double(out_rate), c->in_channels_, &error, &io, &quality, nullptr);
        if (error) return fail(std::string("cannot convert ") + std::to_string(in_rate) + " Hz to " +
                          std::to_string(out_rate) + " Hz: " + error);
        // soxr keeps this raw pointer. It stays valid because returning the unique_ptr moves the
        // handle, not the object.
        if ((error = soxr_set_input_fn(c->soxr_, &FormatConverter::soxr_input, c.get(), c->max_frames_)))
            return fail(error);
        c->mid_buf_.assign(c->max_frames_ * c->in_channels_, 0);
    }
    return c;
}

FormatConverter::~FormatConverter() {
    if (soxr_) soxr_delete(soxr_);
}

size_t FormatConverter::read_source(int16_t* into, size_t frames) noexcept {
    if (source_ended_) return 0;
    const size_t wanted = frames * in_channels_;
    size_t got = source_->read(into, wanted);
    if (got < wanted) {
        source_ended_ = true;
        std::fill(into + got, into + wanted, int16_t(0));  // a torn last frame is completed with silence
    }
    // Rounds up to count the torn frame: 5 stereo samples make 3 frames.
    return (got + in_channels_ - 1) / in_channels_;
}

size_t FormatConverter::soxr_input(void* self, soxr_in_t* data, size_t frames) {
    auto* c = static_cast<FormatConverter*>(self);
    frames = std::min(frames, c->max_frames_);
    *data = c->in_buf_.data();
    // Returning 0 tells soxr that the input has ended, so it gives out what it still holds.
    return c->read_source(c->in_buf_.data(), frames);
}

bool FormatConverter::fill(int16_t* out, size_t frames) noexcept {
    bool delivered = false;
    while (frames > 0) {
        const size_t n = std::min(frames, max_frames_);
        const int16_t* in = nullptr;
        size_t got = 0;
        if (soxr_) {
            got = soxr_output(soxr_, mid_buf_.data(), n);
            in = mid_buf_.data();
        } else if (in_channels_ == out_channels_) {
            got = read_source(out, n);  // no conversion: straight into the device buffer
        } else {
            got = read_source(in_buf_.data(), n);
            in = in_buf_.data();
        }
        if (got > 0) delivered = true;
        if (in) map_channels(in, in_channels_, out, out_channels_, got);
        // Needed after the end, when read_source returns 0 without touching the buffer.
        std::fill(out + got * out_channels_, out + n * out_channels_, int16_t(0));
        out += n * out_channels_;
        frames -= n;
    }
    return delivered;
}

}  // namespace orb::audio
