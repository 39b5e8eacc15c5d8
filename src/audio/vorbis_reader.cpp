#include "audio/vorbis_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>

#include "audio/libav_input.h"

extern "C" {
#include <libavutil/intreadwrite.h>
}

namespace orb::audio {

namespace {

// lrintf's rule (round to nearest, ties to even) on a value already within
// 16 bits; NaN counts as silence. Written so the compiler can do it four or
// eight samples at a time.
inline int16_t to_16bit(float sample) {
    float x = sample * 32767.0f;
    x = x == x ? x : 0.0f;
    x = std::min(std::max(x, -32768.0f), 32767.0f);
#if defined(__GNUC__) && !defined(__clang__)
    return int16_t(__builtin_irintf(x));  // lrintf into an int: one vector instruction
#else
    return int16_t(std::lrintf(x));
#endif
}

}  // namespace

void vorbis_to_16bit(const float* const* planes, unsigned channels, size_t frames, int16_t* out) {
    if (channels == 2) {
        const float* left = planes[0];
        const float* right = planes[1];
        for (size_t j = 0; j < frames; ++j) {
            out[2 * j] = to_16bit(left[j]);
            out[2 * j + 1] = to_16bit(right[j]);
        }
        return;
    }
    for (unsigned c = 0; c < channels; ++c) {
        const float* plane = planes[c];
        for (size_t j = 0; j < frames; ++j) out[j * channels + c] = to_16bit(plane[j]);
    }
}

struct VorbisReader::State {
    LibavInput in;
    unsigned channels = 0;
    uint64_t frames_left = UINT64_MAX;  // the stream's stated length, counted down
    std::vector<const float*> planes;  // one per channel, into the current frame
    std::vector<int16_t> pending;      // converted but not yet handed out
    size_t pending_at = 0;

    bool next_frame() {
        return in.next_frame([this](const AVFrame& f) {
            return f.format == AV_SAMPLE_FMT_FLTP && f.ch_layout.nb_channels == int(channels);
        });
    }
};

VorbisReader::VorbisReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VorbisReader::~VorbisReader() = default;

std::unique_ptr<VorbisReader> VorbisReader::open(int fd, unsigned channels, unsigned rate, int64_t frames) {
    auto s = std::make_unique<State>();
    LibavInput& in = s->in;
    s->channels = channels;
    s->planes.resize(channels);
    if (!in.open_io(fd) || !in.new_format()) return nullptr;
    // Only the Ogg reader: the content was already recognised as Ogg Vorbis.
    if (avformat_open_input(&in.format, nullptr, av_find_input_format("ogg"), nullptr) < 0) return nullptr;
    in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in.stream < 0) return nullptr;
    const AVCodecParameters* par = in.format->streams[in.stream]->codecpar;
    if (par->codec_id != AV_CODEC_ID_VORBIS || par->ch_layout.nb_channels != int(channels) ||
        par->sample_rate != int(rate))
        return nullptr;
    const AVCodec* decoder = avcodec_find_decoder_by_name("vorbis");
    if (!decoder) return nullptr;
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec || avcodec_parameters_to_context(in.codec, par) < 0) return nullptr;
    // The stream's length is the one its last page states, as libsndfile
    // reports it; libavformat's own end trimming cut 128 frames too many
    // from files its encoder made. Starts are trimmed as the stream says.
    if (frames > 0) {
        in.codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        s->frames_left = uint64_t(frames);
    }
    if (avcodec_open2(in.codec, decoder, nullptr) < 0) return nullptr;
    in.packet = av_packet_alloc();
    in.frame = av_frame_alloc();
    if (!in.packet || !in.frame) return nullptr;
    return std::unique_ptr<VorbisReader>(new VorbisReader(std::move(s)));
}

size_t VorbisReader::read(int16_t* out, size_t frames) {
    State& s = *state_;
    const unsigned ch = s.channels;
    size_t done = 0;
    while (done < frames) {
        if (s.pending_at < s.pending.size()) {
            const size_t n = std::min(frames - done, (s.pending.size() - s.pending_at) / ch);
            std::copy_n(s.pending.begin() + ptrdiff_t(s.pending_at), n * ch, out + done * ch);
            s.pending_at += n * ch;
            done += n;
            continue;
        }
        if (s.frames_left == 0 || !s.next_frame()) break;
        size_t n = size_t(s.in.frame->nb_samples), first = 0;
        if (const AVFrameSideData* skip = av_frame_get_side_data(s.in.frame, AV_FRAME_DATA_SKIP_SAMPLES);
            skip && skip->size >= 4)
            first = std::min<size_t>(AV_RL32(skip->data), n);
        n = size_t(std::min<uint64_t>(n - first, s.frames_left));
        s.frames_left -= n;
        const float** p = s.planes.data();
        for (unsigned c = 0; c < ch; ++c) p[c] = reinterpret_cast<const float*>(s.in.frame->extended_data[c]) + first;
        if (n <= frames - done) {
            vorbis_to_16bit(p, ch, n, out + done * ch);
            done += n;
        } else {
            s.pending.resize(n * ch);
            vorbis_to_16bit(p, ch, n, s.pending.data());
            s.pending_at = 0;
        }
    }
    return done;
}

}  // namespace orb::audio
