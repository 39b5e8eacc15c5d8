// A file read through libavformat from a descriptor the caller keeps (pread at
// a position of its own, so the descriptor's own position is left alone),
// with its decoder: what the Ogg Vorbis reader and the ADTS/MP4 reader share.
// Each opens its own container and decoder into it, then takes the decoded
// frames one by one with next_frame.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/libav_input.h is internal to the audio module"
#endif

#include <cerrno>
#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace orb::audio {

struct LibavInput {
    // Damaged packets in a row after which the rest of the stream is given up.
    static constexpr int kMaxBadPackets = 1000;

    int fd = -1;
    int64_t position = 0;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    bool flushed = false, ended = false;
    int bad_in_a_row = 0;

    LibavInput() = default;
    LibavInput(const LibavInput&) = delete;
    LibavInput& operator=(const LibavInput&) = delete;
    ~LibavInput();

    // Reads `fd` from its start through `io`; false when out of memory. Damaged
    // input is an ordinary outcome for the readers, so libav prints nothing.
    bool open_io(int descriptor);
    // A format context on `io`, for avformat_open_input; null when out of memory.
    AVFormatContext* new_format();

    // The next decoded frame into `frame`; false at the end. A frame that
    // `fits` refuses means the stream changed under us: what came so far is
    // the file.
    template <class Fits>
    bool next_frame(Fits fits) {
        while (!ended) {
            const int got = avcodec_receive_frame(codec, frame);
            if (got == 0) {
                if (!fits(*frame)) break;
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

private:
    static int read_packet(void* self, uint8_t* buf, int size);
    static int64_t seek(void* self, int64_t offset, int whence);
};

}  // namespace orb::audio
