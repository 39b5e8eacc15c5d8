#include "audio/libav_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "audio/cache.h"
#include "audio/libav_input.h"

namespace orb::audio {

namespace {

// Bytes looked at to recognise the container.
constexpr unsigned kProbeBytes = 64 * 1024;
// Float to 16 bits as ffmpeg's own conversion does it: times 32768, rounded
// to nearest, clipped; NaN counts as silence.
inline int16_t float_to_16bit(float sample) {
    float x = sample * 32768.0f;
    x = x == x ? x : 0.0f;
    x = std::min(std::max(x, -32768.0f), 32767.0f);
#if defined(__GNUC__) && !defined(__clang__)
    return int16_t(__builtin_irintf(x));
#else
    return int16_t(std::lrintf(x));
#endif
}

bool is_mp4(const AVInputFormat* f) { return f && std::strncmp(f->name, "mov,", 4) == 0; }
bool is_adts(const AVInputFormat* f) { return f && std::strcmp(f->name, "aac") == 0; }

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct LibavReader::State {
    LibavInput in;
    unsigned channels = 0, rate = 0;
    uint64_t stated = 0;               // frames the container states, 0 when unknown
    uint64_t expected = 0;             // the stated length, or a guess
    uint64_t frames_left = UINT64_MAX;  // the stated length, counted down
    std::vector<int16_t> pending;       // converted but not yet handed out
    size_t pending_at = 0;

    bool next_frame() {
        return in.next_frame([this](const AVFrame& f) {
            return f.ch_layout.nb_channels == int(channels) && f.sample_rate == int(rate);
        });
    }

    // `n` frames of the current frame from `first` on, interleaved into `out`.
    // False for a sample format this does not convert.
    bool convert(size_t first, size_t n, int16_t* out) const {
        const unsigned ch = channels;
        uint8_t* const* data = in.frame->extended_data;
        switch (in.frame->format) {
        case AV_SAMPLE_FMT_FLTP:
            for (unsigned c = 0; c < ch; ++c) {
                const float* p = reinterpret_cast<const float*>(data[c]) + first;
                for (size_t j = 0; j < n; ++j) out[j * ch + c] = float_to_16bit(p[j]);
            }
            return true;
        case AV_SAMPLE_FMT_FLT: {
            const float* p = reinterpret_cast<const float*>(data[0]) + first * ch;
            for (size_t j = 0; j < n * ch; ++j) out[j] = float_to_16bit(p[j]);
            return true;
        }
        case AV_SAMPLE_FMT_S16P:
            for (unsigned c = 0; c < ch; ++c) {
                const int16_t* p = reinterpret_cast<const int16_t*>(data[c]) + first;
                for (size_t j = 0; j < n; ++j) out[j * ch + c] = p[j];
            }
            return true;
        case AV_SAMPLE_FMT_S16:
            std::memcpy(out, reinterpret_cast<const int16_t*>(data[0]) + first * ch, n * ch * sizeof(int16_t));
            return true;
        case AV_SAMPLE_FMT_S32P:
            for (unsigned c = 0; c < ch; ++c) {
                const int32_t* p = reinterpret_cast<const int32_t*>(data[c]) + first;
                for (size_t j = 0; j < n; ++j) out[j * ch + c] = int16_t(p[j] >> 16);
            }
            return true;
        case AV_SAMPLE_FMT_S32: {
            const int32_t* p = reinterpret_cast<const int32_t*>(data[0]) + first * ch;
            for (size_t j = 0; j < n * ch; ++j) out[j] = int16_t(p[j] >> 16);
            return true;
        }
        default: return false;
        }
    }
};

LibavReader::LibavReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
LibavReader::~LibavReader() = default;

unsigned LibavReader::channels() const { return state_->channels; }
unsigned LibavReader::sample_rate() const { return state_->rate; }
uint64_t LibavReader::frames_stated() const { return state_->stated; }
uint64_t LibavReader::frames_expected() const { return state_->expected; }

Result<std::unique_ptr<LibavReader>> LibavReader::open(int fd) {
    auto s = std::make_unique<State>();
    LibavInput& in = s->in;
    if (!in.open_io(fd)) return fail(kOutOfMemoryText);

    // Which container, from the content; only ADTS and MP4 are this reader's.
    const AVInputFormat* container = nullptr;
    if (av_probe_input_buffer2(in.io, &container, "", nullptr, 0, kProbeBytes) < 0 ||
        !(is_mp4(container) || is_adts(container)))
        return fail(kUnrecognizedFormatText);

    if (!in.new_format()) return fail(kOutOfMemoryText);
    // avformat_open_input frees the context when it fails.
    if (avformat_open_input(&in.format, nullptr, container, nullptr) < 0) return fail(kDamagedFileText);
    if (avformat_find_stream_info(in.format, nullptr) < 0) return fail(kDamagedFileText);
    in.stream = av_find_best_stream(in.format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (in.stream < 0) return fail(kNoAudioStreamText);
    const AVStream* st = in.format->streams[in.stream];
    const AVCodecParameters* par = st->codecpar;
    const AVCodec* decoder = avcodec_find_decoder(par->codec_id);
    if (!decoder) return fail(kUnrecognizedFormatText);
    if (par->ch_layout.nb_channels <= 0 || par->ch_layout.nb_channels > 65535 || par->sample_rate <= 0)
        return fail(kDamagedFileText);
    s->channels = unsigned(par->ch_layout.nb_channels);
    s->rate = unsigned(par->sample_rate);
    in.codec = avcodec_alloc_context3(decoder);
    if (!in.codec) return fail(kOutOfMemoryText);
    if (int e = avcodec_parameters_to_context(in.codec, par); e < 0) return fail(av_text(e));
    if (int e = avcodec_open2(in.codec, decoder, nullptr); e < 0) return fail(av_text(e));

    // An MP4 states its length (its edit list, without the priming the
    // decoder drops by itself); the decoder's last frame runs past it with
    // padding. An ADTS length would only be a guess from the bit rate.
    if (is_mp4(container) && st->duration > 0 && st->time_base.num > 0 && st->time_base.den > 0) {
        s->stated = uint64_t(av_rescale_q(st->duration, st->time_base, AVRational{1, int(s->rate)}));
        if (s->stated > 0) s->frames_left = s->stated;
    }
    s->expected = s->stated;
    if (s->expected == 0 && in.format->duration > 0)
        s->expected = uint64_t(av_rescale_q(in.format->duration, AVRational{1, AV_TIME_BASE}, AVRational{1, int(s->rate)}));
    in.packet = av_packet_alloc();
    in.frame = av_frame_alloc();
    if (!in.packet || !in.frame) return fail(kOutOfMemoryText);
    return std::unique_ptr<LibavReader>(new LibavReader(std::move(s)));
}

size_t LibavReader::read(int16_t* out, size_t frames) {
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
        const size_t n = size_t(std::min<uint64_t>(uint64_t(s.in.frame->nb_samples), s.frames_left));
        s.frames_left -= n;
        bool converted;
        if (n <= frames - done) {
            converted = s.convert(0, n, out + done * ch);
            if (converted) done += n;
        } else {
            s.pending.resize(n * ch);
            s.pending_at = 0;
            converted = s.convert(0, n, s.pending.data());
            if (!converted) s.pending.clear();
        }
        if (!converted) {
            s.in.ended = true;  // a sample format this cannot convert: what came so far is the file
            break;
        }
    }
    return done;
}

}  // namespace orb::audio
