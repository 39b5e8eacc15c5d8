// Ogg Vorbis decoded by libavcodec's own Vorbis decoder, which decodes about
// twice as fast as the reference library libsndfile goes through (that
// library alone took longer than a whole `ffmpeg` run on the same file).
// libsndfile still recognises the file and reports its length; this only
// replaces its decoding loop.
//
// Samples become 16 bits by the rule libsndfile uses for Vorbis (times 32767,
// rounded to nearest), clipped at full scale where libsndfile would wrap a
// sample that decodes past it into a loud click of the other sign.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/vorbis_reader.h is internal to the audio module"
#endif

#include <cstddef>
#include <cstdint>
#include <memory>

namespace orb::audio {

class VorbisReader {
public:
    // Reads the file behind `fd` from its start (with pread: the descriptor's
    // own position is left alone; the caller keeps the descriptor). `frames`
    // is the stream's length as its last page gives it (libsndfile's count),
    // or 0 when unknown. Null when the stream is not Vorbis in Ogg with this
    // channel count and rate, or the decoder will not start: the caller then
    // decodes another way.
    static std::unique_ptr<VorbisReader> open(int fd, unsigned channels, unsigned rate, int64_t frames);
    ~VorbisReader();
    VorbisReader(const VorbisReader&) = delete;
    VorbisReader& operator=(const VorbisReader&) = delete;

    // Up to `frames` interleaved frames; fewer only at the end of the stream
    // (a damaged packet is skipped).
    size_t read(int16_t* out, size_t frames);

    struct State;

private:
    explicit VorbisReader(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// One planar float block to interleaved 16-bit samples, by the rule above.
void vorbis_to_16bit(const float* const* planes, unsigned channels, size_t frames, int16_t* out);

}  // namespace orb::audio
