#include "audio/cache.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include <sndfile.h>

namespace orb::audio {

namespace {

// The process-wide cache: path exactly as given -> decoded file. Entries are
// only ever added. Leaked on purpose so that a session thread still running
// at exit never meets a destroyed map.
struct AudioCache {
    std::mutex mutex;
    std::map<std::string, SharedAudio> entries;
};
AudioCache& AUDIO_CACHE() {
    static auto* cache = new AudioCache;
    return *cache;
}

// A header may claim any length; reserve no more than the file could
// plausibly expand to (16-bit samples at 16 per byte covers the lowest
// compressed bit rates), and let the vector grow past it if it really does.
size_t reservation_for(double estimate, uint64_t file_bytes) {
    double cap = double(file_bytes) * 16.0 + double(1 << 20);
    return size_t(std::clamp(estimate, 0.0, cap));
}

// Frames pulled from the decoder per read.
constexpr sf_count_t kReadFrames = 8192;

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

}  // namespace

// Errors are the platform's open error, the decoder's text, or
// kUnrecognizedFormatText.
Outcome<CachedAudio> decode_audio_file(const std::string& path, const ProgressFn& progress) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return system_error_text(errno);
    struct stat st {};
    bool have_size = ::fstat(fd, &st) == 0;
    if (have_size && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return system_error_text(EISDIR);
    }
    // FIFOs and devices never end or never hold audio; refuse them before
    // the decoder can block on them.
    if (have_size && !S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::string(kUnrecognizedFormatText);
    }
    // Regular files never block; reads want the ordinary mode back.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    uint64_t file_bytes = have_size ? uint64_t(st.st_size) : 0;

    SF_INFO info{};
    SndFile file(sf_open_fd(fd, SFM_READ, &info, SF_TRUE));
    if (!file.get()) {
        int code = sf_error(nullptr);
        if (code == SF_ERR_UNRECOGNISED_FORMAT) return std::string(kUnrecognizedFormatText);
        std::string text = sf_strerror(nullptr);
        return text.empty() ? std::string(kUnrecognizedFormatText) : text;
    }
    if (info.channels <= 0 || info.channels > 65535 || info.samplerate <= 0) return std::string(kUnrecognizedFormatText);
    // Float sources are converted to 16 bits with clipping instead of wrapping.
    sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    CachedAudio audio;
    audio.channels = uint16_t(info.channels);
    audio.sample_rate = uint32_t(info.samplerate);
    const uint64_t channels = audio.channels;

    double estimate = double(file_bytes) / 2.0;
    if (info.frames > 0 && info.frames < SF_COUNT_MAX / 2) {
        double duration = double(info.frames) / double(info.samplerate);
        estimate = duration * double(info.samplerate) * double(channels);
        audio.samples.reserve(reservation_for(estimate, file_bytes));
    }

    // Progress is looked at once per half second of audio.
    const uint64_t step = std::max<uint64_t>(uint64_t(double(channels) * double(audio.sample_rate) * 0.5), 1);
    uint64_t next_check = step;
    int last_percent = 0;

    std::vector<int16_t> block(size_t(kReadFrames) * channels);
    for (;;) {
        sf_count_t frames = sf_readf_short(file.get(), block.data(), kReadFrames);
        if (frames <= 0) break;
        audio.samples.insert(audio.samples.end(), block.begin(), block.begin() + frames * sf_count_t(channels));
        const uint64_t count = audio.samples.size();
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
    if (audio.samples.capacity() != audio.samples.size()) audio.samples.shrink_to_fit();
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
        int peak = 0;
        for (size_t i = start; i < end; ++i) peak = std::max(peak, std::abs(int(samples[i])));
        peaks.push_back(float(peak) / 32768.0f);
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

Outcome<AudioMetadata> analyze_into_cache(const std::string& path, const ProgressFn& progress) {
    auto& cache = AUDIO_CACHE();
    std::lock_guard lock(cache.mutex);
    try {
        SharedAudio audio;
        if (auto it = cache.entries.find(path); it != cache.entries.end()) {
            audio = it->second;
        } else {
            auto decoded = decode_audio_file(path, progress);
            if (auto* error = std::get_if<std::string>(&decoded)) return *error;
            audio = std::make_shared<const CachedAudio>(std::move(std::get<CachedAudio>(decoded)));
            cache.entries.emplace(path, audio);
        }
        AudioMetadata meta = describe_samples(audio->samples, audio->channels, audio->sample_rate);
        progress(100.0);
        return meta;
    } catch (const std::bad_alloc&) {
        // A file too large for memory: the cache is untouched and stays usable.
        return std::string("Not enough memory to decode the file");
    }
}

Outcome<SharedAudio> get_cached_audio(const std::string& path) {
    auto& cache = AUDIO_CACHE();
    std::lock_guard lock(cache.mutex);
    auto it = cache.entries.find(path);
    if (it == cache.entries.end()) return std::string(kAudioNotCachedText);
    return it->second;
}

}  // namespace orb::audio
