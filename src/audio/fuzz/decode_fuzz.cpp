// Fuzzes the analysis's decoding and waveform with arbitrary file contents:
// every input must give samples or an error text, never a crash or a hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "audio/cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static int fd = memfd_create("orb-decode-fuzz", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) std::abort();
    const std::string path = "/proc/self/fd/" + std::to_string(fd);

    double last = 0;
    auto outcome = orb::audio::decode_audio_file(path, [&](double percent) {
        if (percent <= last || percent > 98) std::abort();  // rising, never past 98 while decoding
        last = percent;
    });
    if (outcome) {
        const orb::audio::CachedAudio* audio = &outcome.value();
        if (audio->channels == 0 || audio->sample_rate == 0) std::abort();
        if (audio->samples.size() % audio->channels != 0) std::abort();
        auto meta = orb::audio::describe_samples(audio->samples, audio->channels, audio->sample_rate);
        if (meta.waveform.size() < 500 || meta.waveform.size() > 60000) std::abort();
        for (float v : meta.waveform)
            if (!(v >= 0.0f && v <= 1.0f)) std::abort();
    } else if (outcome.error().empty()) {
        std::abort();
    }
    return 0;
}
