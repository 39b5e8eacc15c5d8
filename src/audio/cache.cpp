#include "audio/cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>

#include <sndfile.h>

#include "audio/libav_reader.h"
#include "audio/vorbis_reader.h"

namespace orb::audio {

namespace {

// A header may claim any length; reserve no more than the file could
// plausibly expand to (16-bit samples at 16 per byte covers the lowest
// compressed bit rates), and let the vector grow past it if it really does.
size_t reservation_for(double estimate, uint64_t file_bytes) {
    double cap = double(file_bytes) * 16.0 + double(1 << 20);
    return size_t(std::clamp(estimate, 0.0, cap));
}

// Frames pulled from the decoder per read.
constexpr sf_count_t kReadFrames = 8192;

// A decoded file is tens of megabytes written once, front to back. With
// ordinary 4 KiB pages the first touch of each page costs a fault, which on
// a virtual machine was a third of a whole analysis; ask for huge pages
// instead (a hint: the kernel may ignore it).
void advise_huge_pages(const std::vector<int16_t>& v) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<uintptr_t>(v.data());
    auto end = begin + v.capacity() * sizeof(int16_t);
    begin = (begin + page - 1) / page * page;
    if (end > begin + (size_t(2) << 20)) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

// Hands the kernel back the whole pages of the buffer past its last sample.
void release_pages_past_end(std::vector<int16_t>& v) {
#if defined(__linux__)
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    auto begin = reinterpret_cast<uintptr_t>(v.data() + v.size());
    auto end = reinterpret_cast<uintptr_t>(v.data() + v.capacity());
    begin = (begin + page - 1) / page * page;
    end = end / page * page;
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
#endif
}

// A reservation that overshot by at most 1/kSlackKept is kept as it is.
constexpr size_t kSlackKept = 100;

// Makes room for `more` samples past the end: the reservation first, then
// doubling, each new buffer advised as above.
void make_room(std::vector<int16_t>& v, size_t more) {
    if (v.capacity() - v.size() >= more) return;
    v.reserve(std::max(v.size() + more, v.capacity() * 2));
    advise_huge_pages(v);
}

// The file as the decoder reads it, through an 8192-byte buffer: MP3 asks
// for every frame's 4-byte header and then its body, FLAC seeks back and
// forth within a few bytes, and each of those was a system call of its own.
// Owns the descriptor.
class BufferedFile {
public:
    static constexpr size_t kBufferBytes = 8192;

    BufferedFile(int fd, uint64_t size) : fd_(fd), size_(size), buffer_(kBufferBytes) {}
    ~BufferedFile() { ::close(fd_); }
    BufferedFile(const BufferedFile&) = delete;
    BufferedFile& operator=(const BufferedFile&) = delete;

    int fd() const { return fd_; }

    static SF_VIRTUAL_IO* io() {
        static SF_VIRTUAL_IO calls{&BufferedFile::length, &BufferedFile::seek, &BufferedFile::read, &BufferedFile::write,
                                   &BufferedFile::tell};
        return &calls;
    }

private:
    static sf_count_t length(void* self) { return sf_count_t(static_cast<BufferedFile*>(self)->size_); }
    static sf_count_t tell(void* self) { return static_cast<BufferedFile*>(self)->position_; }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t seek(sf_count_t offset, int whence, void* user) {
        auto* f = static_cast<BufferedFile*>(user);
        sf_count_t to = offset;
        if (whence == SEEK_CUR) to += f->position_;
        else if (whence == SEEK_END) to += sf_count_t(f->size_);
        else if (whence != SEEK_SET) return -1;
        if (to < 0) return -1;
        return f->position_ = to;
    }

    static sf_count_t read(void* out, sf_count_t count, void* user) {
        auto* f = static_cast<BufferedFile*>(user);
        auto* to = static_cast<char*>(out);
        sf_count_t done = 0;
        while (done < count) {
            const sf_count_t at = f->position_;
            if (at >= f->start_ && at < f->start_ + sf_count_t(f->filled_)) {
                const size_t offset = size_t(at - f->start_);
                const size_t n = std::min(size_t(count - done), f->filled_ - offset);
                std::memcpy(to + done, f->buffer_.data() + offset, n);
                done += sf_count_t(n);
                f->position_ += sf_count_t(n);
                continue;
            }
            // Large reads go straight to the caller; small ones fill the buffer.
            const bool direct = size_t(count - done) >= kBufferBytes;
            char* into = direct ? to + done : f->buffer_.data();
            const size_t want = direct ? size_t(count - done) : kBufferBytes;
            ssize_t n;
            do n = ::pread(f->fd_, into, want, at);
            while (n < 0 && errno == EINTR);
            if (n <= 0) break;
            if (direct) {
                done += n;
                f->position_ += n;
            } else {
                f->start_ = at;
                f->filled_ = size_t(n);
            }
        }
        return done;
    }

    int fd_;
    uint64_t size_;
    std::vector<char> buffer_;
    sf_count_t start_ = 0;  // file offset of buffer_[0]
    size_t filled_ = 0;
    sf_count_t position_ = 0;
};

class SndFile {
public:
    explicit SndFile(SNDFILE* f) : f_(f) {}
    ~SndFile() {
        if (f_) sf_close(f_);
    }
    SndFile(const SndFile&) = delete;
    SndFile& operator=(const SndFile&) = delete;
    SNDFILE* get() const { return f_; }

private:
    SNDFILE* f_;
};

std::string system_error_text(int err) { return std::strerror(err); }

// An ADTS frame header (12 sync bits, then layer 00, which no MP3 frame has)
// or an MP4 file type box at the start.
bool looks_like_aac(int fd) {
    unsigned char head[12] = {};
    ssize_t n;
    do n = ::pread(fd, head, sizeof head, 0);
    while (n < 0 && errno == EINTR);
    if (n < 8) return false;
    if (head[0] == 0xFF && (head[1] & 0xF6) == 0xF0) return true;
    return std::memcmp(head + 4, "ftyp", 4) == 0;
}

}  // namespace

// Errors are the platform's open error, the decoder's text, or
// kUnrecognizedFormatText.
Result<CachedAudio> decode_audio_file(const std::string& path, const ProgressFn& progress) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(system_error_text(errno));
    struct stat st {};
    bool have_size = ::fstat(fd, &st) == 0;
    if (have_size && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(system_error_text(EISDIR));
    }
    // FIFOs and devices never end or never hold audio; refuse them before
    // the decoder can block on them.
    if (have_size && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(kUnrecognizedFormatText);
    }
    // Regular files never block; reads want the ordinary mode back.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint64_t file_bytes = have_size ? uint64_t(st.st_size) : 0;

    SF_INFO info{};
    BufferedFile source(fd, file_bytes);
    // libsndfile's MP3 reader hunts through a whole ADTS stream for a frame
    // before it gives up (most of an AAC file's decoding time): content that
    // plainly is ADTS or MP4 goes straight to the reader that takes it.
    SndFile file(looks_like_aac(fd) ? nullptr : sf_open_virtual(BufferedFile::io(), SFM_READ, &info, &source));
    // AAC in ADTS or MP4 is no format of libsndfile's: what it refuses goes
    // to libavformat, which takes only those two containers.
    std::unique_ptr<LibavReader> libav;
    if (!file.get()) {
        std::string text;
        if (sf_error(nullptr) != SF_ERR_UNRECOGNISED_FORMAT && !looks_like_aac(fd)) text = sf_strerror(nullptr);
        auto opened = LibavReader::open(fd);
        if (!opened) {
            if (opened.error() != kUnrecognizedFormatText) return fail(opened.error());
            return fail(text.empty() ? std::string(kUnrecognizedFormatText) : text);
        }
        libav = std::move(opened).value();
        info.channels = int(libav->channels());
        info.samplerate = int(libav->sample_rate());
        info.frames = sf_count_t(libav->frames_stated());
    }
    if (info.channels <= 0 || info.channels > 65535 || info.samplerate <= 0) return fail(kUnrecognizedFormatText);
    // Float sources are converted to 16 bits with clipping instead of wrapping.
    if (file.get()) sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    CachedAudio audio;
    audio.channels = uint16_t(info.channels);
    audio.sample_rate = uint32_t(info.samplerate);
    const uint64_t channels = audio.channels;

    double estimate = double(file_bytes) / 2.0;
    if (info.frames > 0 && info.frames < SF_COUNT_MAX / 2) {
        double duration = double(info.frames) / double(info.samplerate);
        estimate = duration * double(info.samplerate) * double(channels);
        audio.samples.reserve(reservation_for(estimate, file_bytes));
        advise_huge_pages(audio.samples);
    } else if (libav && libav->frames_expected() > 0) {
        // A raw ADTS stream's length is guessed from its bit rate and may
        // come out a little short: a little more room saves growing a whole
        // file's buffer at the very end.
        estimate = double(libav->frames_expected()) * double(channels);
        audio.samples.reserve(reservation_for(estimate * 1.005 + double(info.samplerate) * double(channels), file_bytes));
        advise_huge_pages(audio.samples);
    }

    // Progress is looked at once per half second of audio.
    const uint64_t step = std::max<uint64_t>(uint64_t(double(channels) * double(audio.sample_rate) * 0.5), 1);
    uint64_t next_check = step;
    int last_percent = 0;

    // Ogg Vorbis is recognised here but decoded by a faster decoder
    // (vorbis_reader.h); anything it does not take stays with libsndfile.
    std::unique_ptr<VorbisReader> vorbis;
    if (file.get() && (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG &&
        (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
        vorbis = VorbisReader::open(fd, audio.channels, audio.sample_rate,
                                   info.frames > 0 && info.frames < SF_COUNT_MAX / 2 ? info.frames : 0);
    auto read_frames = [&](int16_t* out, sf_count_t frames) -> sf_count_t {
        if (libav) return sf_count_t(libav->read(out, size_t(frames)));
        if (vorbis) return sf_count_t(vorbis->read(out, size_t(frames)));
        return sf_readf_short(file.get(), out, frames);
    };

    // Decoded straight into the reserved buffer. Once it is full, a block on
    // the side finds out whether anything follows, so that a reservation
    // that was exactly right is never doubled just to meet the end.
    std::vector<int16_t> side(size_t(kReadFrames) * channels);
    for (;;) {
        auto& samples = audio.samples;
        const size_t before = samples.size();
        const sf_count_t room = sf_count_t((samples.capacity() - before) / channels);
        sf_count_t frames = 0;
        if (room > 0) {
            const sf_count_t wanted = std::min(room, kReadFrames);
            samples.resize(before + size_t(wanted) * channels);
            frames = read_frames(samples.data() + before, wanted);
            samples.resize(before + size_t(std::max<sf_count_t>(frames, 0)) * channels);
        } else {
            frames = read_frames(side.data(), kReadFrames);
            if (frames > 0) {
                make_room(samples, size_t(frames) * channels);
                samples.insert(samples.end(), side.begin(), side.begin() + frames * sf_count_t(channels));
            }
        }
        if (frames <= 0) break;
        const uint64_t count = samples.size();
        if (count >= next_check) {
            uint64_t boundary = count / step * step;  // the last half-second mark passed
            next_check = boundary + step;
            if (estimate > 0) {
                int percent = int(std::min(double(boundary) / estimate * 100.0, 98.0));
                if (percent > last_percent) {
                    last_percent = percent;
                    progress(double(percent));
                }
            }
        }
    }
    // The cache keeps the samples and nothing more. Decoders' lengths can run
    // a little long (MP3 counts include padding): the untouched rest of the
    // reservation goes back to the kernel, which is cheaper than a second
    // buffer of the whole file. A reservation far off is copied to an exact one.
    const size_t slack = audio.samples.capacity() - audio.samples.size();
    if (slack > 0 && slack <= audio.samples.capacity() / kSlackKept) {
        release_pages_past_end(audio.samples);
    } else if (slack > 0) {
        std::vector<int16_t> exact;
        exact.reserve(audio.samples.size());
        advise_huge_pages(exact);
        exact.assign(audio.samples.begin(), audio.samples.end());
        audio.samples = std::move(exact);
    }
    return audio;
}

AudioMetadata describe_samples(const std::vector<int16_t>& samples, uint16_t channels, uint32_t sample_rate) {
    AudioMetadata out;
    const size_t n = samples.size();
    out.duration_secs =
        double(n) / (double(std::max<uint32_t>(sample_rate, 1)) * double(std::max<uint16_t>(channels, 1)));

    // 5 ms peaks across all channels.
    const size_t chunk = std::max<size_t>(size_t(uint64_t(sample_rate) * channels / 200), 1);
    std::vector<float> peaks;
    peaks.reserve((n + chunk - 1) / chunk);
    for (size_t start = 0; start < n; start += chunk) {
        size_t end = std::min(start + chunk, n);
        // Lowest and highest in 16 bits, a form the compiler runs in vectors.
        int16_t lo = 0, hi = 0;
        for (size_t i = start; i < end; ++i) {
            lo = std::min(lo, samples[i]);
            hi = std::max(hi, samples[i]);
        }
        peaks.push_back(float(std::max(int(hi), -int(lo))) / 32768.0f);
    }

    // 100 bins per second, 500 to 60000 of them.
    double wanted = std::trunc(out.duration_secs * 100.0);
    const size_t bins = size_t(std::clamp(wanted, 500.0, 60000.0));
    out.waveform.assign(bins, 0.0f);
    const size_t p = peaks.size();
    if (p == 0) return out;
    const double r = double(p) / double(bins);
    for (size_t i = 0; i < bins; ++i) {
        size_t start = size_t(r * double(i));
        if (start >= p) continue;
        size_t end = std::min(std::max(start + 1, size_t(r * double(i + 1))), p);
        out.waveform[i] = *std::max_element(peaks.begin() + start, peaks.begin() + end);
    }
    return out;
}

void AudioCache::analyze(const std::string& path, ProgressFn progress, Done done) {
    if (!progress) progress = [](double) {};
    {
        std::unique_lock lock(mutex_);
        if (auto it = files_.find(path); it != files_.end()) {
            AnalysedFile file = it->second;
            lock.unlock();
            progress(100.0);
            done(std::move(file));
            return;
        }
        if (auto it = decoding_.find(path); it != decoding_.end()) {
            it->second->waiters.push_back([progress, done = std::move(done)](Result<AnalysedFile> outcome) {
                if (outcome.ok()) progress(100.0);
                done(std::move(outcome));
            });
            return;
        }
        auto decode = std::make_shared<Decode>();
        decode->waiters.push_back(std::move(done));
        decoding_.emplace(path, std::move(decode));
        ++started_;
    }
    pool_.post([this, path, progress = std::move(progress)] { run_decode(path, progress); });
}

void AudioCache::run_decode(const std::string& path, const ProgressFn& progress) {
    Result<AnalysedFile> outcome = fail("");
    try {
        auto decoded = decode_audio_file(path, progress);
        if (!decoded) {
            outcome = fail(decoded.error());
        } else {
            auto audio = std::make_shared<const CachedAudio>(std::move(decoded).value());
            auto metadata = std::make_shared<const AudioMetadata>(
                describe_samples(audio->samples, audio->channels, audio->sample_rate));
            outcome = AnalysedFile{std::move(audio), std::move(metadata)};
        }
    } catch (const std::bad_alloc&) {
        // A file too large for memory: the cache is untouched and stays usable.
        outcome = fail(kOutOfMemoryText);
    }
    std::shared_ptr<Decode> decode;
    {
        std::lock_guard lock(mutex_);
        auto it = decoding_.find(path);
        decode = std::move(it->second);
        decoding_.erase(it);
        if (outcome) files_.emplace(path, outcome.value());
    }
    decoded_.notify_all();
    // The starter's progress ends with 100 like any other analysis.
    if (outcome.ok()) progress(100.0);
    for (auto& waiter : decode->waiters) waiter(outcome);
}

Result<AnalysedFile> AudioCache::analyze_and_wait(const std::string& path, const ProgressFn& progress) {
    struct Waiter {
        std::mutex mutex;
        std::condition_variable ready;
        std::optional<Result<AnalysedFile>> outcome;
    };
    auto waiter = std::make_shared<Waiter>();
    analyze(path, progress, [waiter](Result<AnalysedFile> outcome) {
        {
            std::lock_guard lock(waiter->mutex);
            waiter->outcome = std::move(outcome);
        }
        waiter->ready.notify_all();
    });
    std::unique_lock lock(waiter->mutex);
    waiter->ready.wait(lock, [&] { return waiter->outcome.has_value(); });
    return std::move(*waiter->outcome);
}

Result<SharedAudio> AudioCache::get(const std::string& path) {
    std::unique_lock lock(mutex_);
    decoded_.wait(lock, [&] { return !decoding_.count(path); });
    auto it = files_.find(path);
    if (it == files_.end()) return fail(kAudioNotCachedText);
    return it->second.audio;
}

std::optional<Result<SharedAudio>> AudioCache::find_or_wait(const std::string& path,
                                                           std::function<void(Result<SharedAudio>)> later) {
    std::lock_guard lock(mutex_);
    if (auto it = files_.find(path); it != files_.end()) return Result<SharedAudio>(it->second.audio);
    auto it = decoding_.find(path);
    if (it == decoding_.end()) return Result<SharedAudio>(fail(kAudioNotCachedText));
    // A failed decode leaves nothing cached, as get() would find.
    it->second->waiters.push_back([later = std::move(later)](Result<AnalysedFile> outcome) {
        if (outcome) later(outcome->audio);
        else later(fail(kAudioNotCachedText));
    });
    return std::nullopt;
}

size_t AudioCache::decodes_started() const {
    std::lock_guard lock(mutex_);
    return started_;
}

size_t AudioCache::decodes_in_flight() const {
    std::lock_guard lock(mutex_);
    return decoding_.size();
}

}  // namespace orb::audio
