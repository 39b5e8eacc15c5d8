/*
 * Makes the audio files that tests decode: a sine is built in memory, then stored through
 * libsndfile, while sox and ffmpeg run as shell commands for other encodings. The files can live
 * in one scratch folder, created on first request and shared by the whole process. Failures to
 * create the folder or open a file for writing throw, whereas the command helpers report theirs in
 * the return value.
 */
#include "test_audio_files.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sndfile.h>

namespace orb::audio::testing {

namespace {
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "orb-audio-test.XXXXXX").string();
        // mkdtemp replaces the X's in place, so the string must be writable and then holds the
        // real name.
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        dir = tmpl;
    }
    ~Scratch() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(dir, ec);
    }
};
}  // namespace

std::filesystem::path scratch_dir() {
    static Scratch scratch;
    return scratch.dir;
}

std::vector<int16_t> sine(double seconds, unsigned channels, unsigned rate, double freq, double amplitude,
                          double right_sign) {
    size_t frames = size_t(seconds * rate);
    std::vector<int16_t> out(frames * channels);
    for (size_t f = 0; f < frames; ++f) {
        double v = amplitude * std::sin(2 * M_PI * freq * double(f) / rate);
        for (unsigned c = 0; c < channels; ++c) {
            // Only the second channel takes the sign; it is a plain factor, so 0 would silence
            // that channel.
            double s = (c == 1 ? right_sign : 1.0) * v * 32767.0;
            out[f * channels + c] = int16_t(std::lround(s));
        }
    }
    return out;
}

void write_audio(const std::filesystem::path& path, const std::vector<int16_t>& samples, unsigned channels,
                 unsigned rate, int major_format) {
    SF_INFO info{};
    info.channels = int(channels);
    info.samplerate = int(rate);
    int sub = SF_FORMAT_PCM_16;
    // An Ogg file can't hold PCM, so it gets Vorbis and the samples come back only approximately
    // equal.
    if (major_format == SF_FORMAT_OGG) sub = SF_FORMAT_VORBIS;
    info.format = major_format | sub;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) throw std::runtime_error(std::string("cannot write ") + path.string() + ": " + sf_strerror(nullptr));
    // Counts single samples, not frames, which is what the interleaved vector's size gives.
    sf_write_short(f, samples.data(), sf_count_t(samples.size()));
    sf_close(f);
}

void write_wav(const std::filesystem::path& path, const std::vector<int16_t>& samples, unsigned channels,
               unsigned rate) {
    write_audio(path, samples, channels, rate, SF_FORMAT_WAV);
}

bool sox(const std::string& args) { return std::system(("sox -q " + args + " 2>/dev/null").c_str()) == 0; }

}  // namespace orb::audio::testing

namespace orb::audio::testing {

bool ffmpeg(const std::string& args) {
    // The shell splits the arguments, so callers must quote paths with spaces. Without terminal
    // input ffmpeg can't stop to ask a question.
    return std::system(("ffmpeg -nostdin -loglevel error -y " + args + " </dev/null 2>/dev/null").c_str()) == 0;
}

double ffprobe_duration(const std::filesystem::path& path) {
    std::string cmd = "ffprobe -v error -show_entries format=duration -of default=nw=1:nk=1 '" + path.string() + "'";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char line[128] = {};
    const bool got = std::fgets(line, sizeof line, p) != nullptr;
    pclose(p);
    // popen succeeds even if ffprobe can't run; the missing output line is what gives -1.
    return got ? std::atof(line) : -1;
}

}  // namespace orb::audio::testing
