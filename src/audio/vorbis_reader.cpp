#include "audio/vorbis_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <vector>


extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/intreadwrite.h>
#include <libavutil/log.h>
}

namespace orb::audio {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;
// Damaged packets in a row after which the rest of the stream is given up.
constexpr int kMaxBadPackets = 1000;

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
    int fd = -1;
    int64_t position = 0;
    unsigned channels = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushed = false, ended = false;
    int bad_in_a_row = 0;
    uint64_t frames_left = UINT64_MAX;  // the stream's stated length, counted down
    std::vector<const float*> planes;  // one per channel, into the current frame
    std::vector<int16_t> pending;      // converted but not yet handed out
    size_t pending_at = 0;

    ~State() {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
    }

    static int read_packet(void* self, uint8_t* buf, int size) {
        auto* s = static_cast<State*>(self);
        ssize_t n;
        do n = ::pread(s->fd, buf, size_t(size), s->position);
        while (n < 0 && errno == EINTR);
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        s->position += n;
        return int(n);
    }

    static int64_t seek(void* self, int64_t offset, int whence) {
        auto* s = static_cast<State*>(self);
        struct stat st {};
        if (whence & AVSEEK_SIZE) return ::fstat(s->fd, &st) == 0 ? int64_t(st.st_size) : AVERROR(errno);
        switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET: break;
        case SEEK_CUR: offset += s->position; break;
        case SEEK_END:
            if (::fstat(s->fd, &st) != 0) return AVERROR(errno);
            offset += st.st_size;
            break;
        default: return AVERROR(EINVAL);
        }
        if (offset < 0) return AVERROR(EINVAL);
        return s->position = offset;
    }

    // The next decoded frame into `frame`; false at the end.
    bool next_frame() {
        while (!ended) {
            int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                if (frame->format != AV_SAMPLE_FMT_FLTP || frame->ch_layout.nb_channels != int(channels)) {
                    ended = true;  // the stream changed under us: what came so far is the file
                    return false;
                }
                bad_in_a_row = 0;
                return true;
            }
            if (got == AVERROR_EOF) break;
            if (got != AVERROR(EAGAIN)) {
                if (++bad_in_a_row > kMaxBadPackets) break;
                continue;  // that packet is lost; go on with the next
            }
            if (flushed) break;
            if (av_read_frame(format, packet) < 0) {
                avcodec_send_packet(codec, nullptr);  // let the decoder hand out what it holds
                flushed = true;
                continue;
            }
            if (packet->stream_index == stream && avcodec_send_packet(codec, packet) < 0 &&
                ++bad_in_a_row > kMaxBadPackets)
                ended = true;
            av_packet_unref(packet);
        }
        ended = true;
        return false;
    }
};

VorbisReader::VorbisReader(std::unique_ptr<State> state) : state_(std::move(state)) {}
VorbisReader::~VorbisReader() = default;

std::unique_ptr<VorbisReader> VorbisReader::open(int fd, unsigned channels, unsigned rate, int64_t frames) {
    // Damaged input is an ordinary outcome here, not something to print.
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    auto s = std::make_unique<State>();
    s->fd = fd;
    s->channels = channels;
    s->planes.resize(channels);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return nullptr;
    s->io = avio_alloc_context(buffer, kIoBufferBytes, 0, s.get(), &State::read_packet, nullptr, &State::seek);
    if (!s->io) {
        av_free(buffer);
        return nullptr;
    }
    s->format = avformat_alloc_context();
    if (!s->format) return nullptr;
    s->format->pb = s->io;
    s->format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // Only the Ogg reader: the content was already recognised as Ogg Vorbis.
    if (avformat_open_input(&s->format, nullptr, av_find_input_format("ogg"), nullptr) < 0) return nullptr;
    s->stream = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (s->stream < 0) return nullptr;
    const AVCodecParameters* par = s->format->streams[s->stream]->codecpar;
    if (par->codec_id != AV_CODEC_ID_VORBIS || par->ch_layout.nb_channels != int(channels) ||
        par->sample_rate != int(rate))
        return nullptr;
    const AVCodec* decoder = avcodec_find_decoder_by_name("vorbis");
    if (!decoder) return nullptr;
    s->codec = avcodec_alloc_context3(decoder);
    if (!s->codec || avcodec_parameters_to_context(s->codec, par) < 0) return nullptr;
    // The stream's length is the one its last page states, as libsndfile
    // reports it; libavformat's own end trimming cut 128 frames too many
    // from files its encoder made. Starts are trimmed as the stream says.
    if (frames > 0) {
        s->codec->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        s->frames_left = uint64_t(frames);
    }
    if (avcodec_open2(s->codec, decoder, nullptr) < 0) return nullptr;
    s->packet = av_packet_alloc();
    s->frame = av_frame_alloc();
    if (!s->packet || !s->frame) return nullptr;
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
        size_t n = size_t(s.frame->nb_samples), first = 0;
        if (const AVFrameSideData* skip = av_frame_get_side_data(s.frame, AV_FRAME_DATA_SKIP_SAMPLES);
            skip && skip->size >= 4)
            first = std::min<size_t>(AV_RL32(skip->data), n);
        n = size_t(std::min<uint64_t>(n - first, s.frames_left));
        s.frames_left -= n;
        const float** p = s.planes.data();
        for (unsigned c = 0; c < ch; ++c) p[c] = reinterpret_cast<const float*>(s.frame->extended_data[c]) + first;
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
