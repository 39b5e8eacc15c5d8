/*
 * Lets libavformat read a file descriptor through two callbacks, one for reading and one for
 * seeking, which share a byte offset kept in the object. open_io has to succeed before new_format,
 * which attaches the I/O context to the format context. Destruction frees the libav objects but
 * leaves the descriptor open.
 */
#include "audio/libav_input.h"

#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavutil/log.h>
}

namespace orb::audio {

namespace {

constexpr int kIoBufferBytes = 64 * 1024;

}  // namespace

LibavInput::~LibavInput() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&codec);
    avformat_close_input(&format);
    if (io) {
        // libav may have swapped the buffer for another since open_io, so the one freed is the one
        // the context holds now.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
}

bool LibavInput::open_io(int descriptor) {
    static const bool quiet = (av_log_set_level(AV_LOG_QUIET), true);
    (void)quiet;
    fd = descriptor;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferBytes));
    if (!buffer) return false;
    io = avio_alloc_context(buffer, kIoBufferBytes, 0, this, &LibavInput::read_packet, nullptr, &LibavInput::seek);
    if (!io) {
        av_free(buffer);
        return false;
    }
    return true;
}

AVFormatContext* LibavInput::new_format() {
    format = avformat_alloc_context();
    if (!format) return nullptr;
    format->pb = io;
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return format;
}

int LibavInput::read_packet(void* self, uint8_t* buf, int size) {
    auto* s = static_cast<LibavInput*>(self);
    ssize_t n;
    do n = ::pread(s->fd, buf, size_t(size), s->position);
    while (n < 0 && errno == EINTR);
    if (n < 0) return AVERROR(errno);
    if (n == 0) return AVERROR_EOF;
    s->position += n;
    return int(n);
}

int64_t LibavInput::seek(void* self, int64_t offset, int whence) {
    auto* s = static_cast<LibavInput*>(self);
    struct stat st {};
    // A size query answers without moving the position.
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
    // From the end of a 1000-byte file, -100 gives 900. A position past the end is accepted, and
    // the next read there reports end of file.
    if (offset < 0) return AVERROR(EINVAL);
    return s->position = offset;
}

}  // namespace orb::audio
