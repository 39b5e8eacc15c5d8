// The audio engine's costs: the session filter per sample (everything on, and
// everything off); analysing a 10-minute 44.1 kHz stereo file in each format
// next to `ffmpeg -i FILE -f s16le -y /dev/null` on the same file, printed at
// the end as ratios (ours / ffmpeg's, below 1 is faster); and what the cache
// holds per file.
//
// The filter figures also give how many real-time 44.1 kHz stereo sessions
// one core could carry (counter "sessions_per_core").
//
// The machine is shared: each analysis and each ffmpeg run is timed by wall
// clock and by the CPU time it used (our decoding thread's, ffmpeg's whole
// process), and the summary takes the best of the runs of each.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include "audio/cache.h"
#include "audio/engine.h"
#include "audio/filter.h"
#include "audio/format_converter.h"
#include "audio/mixer.h"

namespace {

using namespace orb::audio;
namespace fs = std::filesystem;

constexpr unsigned kRate = 44100;

std::vector<int16_t> noise_tone(size_t frames) {
    std::vector<int16_t> s(frames * 2);
    uint32_t seed = 12345;
    for (size_t f = 0; f < frames; ++f) {
        seed = seed * 1664525u + 1013904223u;
        double v = 0.4 * std::sin(2 * M_PI * 440 * double(f) / kRate) + 0.1 * (int32_t(seed) / 2147483648.0);
        s[2 * f] = s[2 * f + 1] = int16_t(v * 32767);
    }
    return s;
}

struct NullSink : SpectrumSink {
    void publish(const SpectrumBins& bins) noexcept override { benchmark::DoNotOptimize(bins.data()); }
};

LiveAudioConfig everything_on() {
    LiveAudioConfig c;
    c.volume = 0.8f;
    c.pan = -20.0f;
    c.eq_enabled = true;
    c.eq = EqConfig{EqBand{80, 0, "highpass", true}, EqBand{200, 3, "lowshelf", true},
                    EqBand{1000, -4, "peaking", true}, EqBand{6000, 2, "highshelf", true},
                    EqBand{16000, 0, "lowpass", true}};
    c.gate_enabled = true;
    c.gate = GateConfig{-50, 5, 50, 100};
    return c;
}

void run_filter(benchmark::State& state, LiveAudioConfig config, bool spectrum, FadePlan fades = {}) {
    auto audio = std::make_shared<CachedAudio>();
    audio->samples = noise_tone(kRate * 10);
    audio->channels = 2;
    audio->sample_rate = kRate;
    auto settings = std::make_shared<LiveSettings>(config);
    std::shared_ptr<SpectrumSink> sink = spectrum ? std::make_shared<NullSink>() : nullptr;
    auto filter = std::make_unique<DynamicAudioFilter>(audio, 0, settings, sink, fades);
    std::vector<int16_t> block(1024);  // a typical device buffer: 512 stereo frames
    int64_t samples = 0;
    for (auto _ : state) {
        if (filter->read(block.data(), block.size()) < block.size())
            filter = std::make_unique<DynamicAudioFilter>(audio, 0, settings, sink, fades);
        benchmark::DoNotOptimize(block.data());
        samples += int64_t(block.size());
    }
    state.SetItemsProcessed(samples);
    state.counters["ns_per_sample"] =
        benchmark::Counter(double(samples), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // One session needs 88200 samples a second.
    state.counters["sessions_per_core"] = benchmark::Counter(double(samples) / 88200.0, benchmark::Counter::kIsRate);
}

void BM_FilterEverythingOn(benchmark::State& state) { run_filter(state, everything_on(), true); }
BENCHMARK(BM_FilterEverythingOn);

void BM_FilterEqAndGateNoSpectrum(benchmark::State& state) { run_filter(state, everything_on(), false); }
BENCHMARK(BM_FilterEqAndGateNoSpectrum);

void BM_FilterNoSettings(benchmark::State& state) { run_filter(state, {}, true); }
BENCHMARK(BM_FilterNoSettings);

// Fades over the whole 10 s file, so every sample pays for both: the cost of
// fades per sample is this figure minus BM_FilterEverythingOn's.
FadePlan whole_file_fades(FadeCurve curve) {
    const double secs = 10.0;
    return plan_fades({secs / 2, secs / 2, curve, 0.0}, kRate, uint64_t(kRate * secs), 0, 0, std::nullopt);
}
void BM_FilterEverythingOnFadesLinear(benchmark::State& state) {
    run_filter(state, everything_on(), true, whole_file_fades(FadeCurve::linear));
}
BENCHMARK(BM_FilterEverythingOnFadesLinear);
void BM_FilterEverythingOnFadesEqualPower(benchmark::State& state) {
    run_filter(state, everything_on(), true, whole_file_fades(FadeCurve::equal_power));
}
BENCHMARK(BM_FilterEverythingOnFadesEqualPower);

// ---- The mixer: voices per core ------------------------------------------------
//
// The whole chain at 48 kHz stereo: a session alone (its filter pulled as
// the per-session streams pulled it), against N voices summed by one
// output's mixer, 512 frames a buffer. "voices_per_core" is how many of
// them one core keeps up with in real time; the mixer's own cost is the
// difference between the two.

constexpr unsigned kMixRate = 48000;
constexpr size_t kMixFrames = 512;

SharedAudio mix_audio() {
    static SharedAudio audio = [] {
        auto a = std::make_shared<CachedAudio>();
        a->channels = 2;
        a->sample_rate = kMixRate;
        a->samples.resize(size_t(kMixRate) * 10 * 2);
        uint32_t seed = 777;
        for (size_t f = 0; f < a->samples.size() / 2; ++f) {
            seed = seed * 1664525u + 1013904223u;
            double v = 0.3 * std::sin(2 * M_PI * 440 * double(f) / kMixRate) + 0.05 * (int32_t(seed) / 2147483648.0);
            a->samples[2 * f] = a->samples[2 * f + 1] = int16_t(v * 32767);
        }
        return a;
    }();
    return audio;
}

std::unique_ptr<FormatConverter> voice_sound(const SharedLiveSettings& settings) {
    auto filter = std::make_shared<DynamicAudioFilter>(mix_audio(), 0, settings, std::make_shared<NullSink>());
    return FormatConverter::make(std::move(filter), 2, kMixRate, kMaxMixFrames).value();
}

void BM_SessionAlone48k(benchmark::State& state) {
    auto settings = std::make_shared<LiveSettings>(everything_on());
    settings->prepare_for(kMixRate);
    auto sound = voice_sound(settings);
    std::vector<int16_t> block(kMixFrames * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        if (!sound->fill(block.data(), kMixFrames)) sound = voice_sound(settings);
        benchmark::DoNotOptimize(block.data());
        frames += kMixFrames;
    }
    state.counters["voices_per_core"] = benchmark::Counter(double(frames) / kMixRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionAlone48k);

// N sessions each pulled on its own, one after the other, as N streams of
// their own would be: the same work and the same memory as N voices, with
// no mixing. The mixer's own cost is BM_MixerVoices48k/N against this.
void BM_SessionsApart48k(benchmark::State& state) {
    const size_t n = size_t(state.range(0));
    auto settings = std::make_shared<LiveSettings>(everything_on());
    settings->prepare_for(kMixRate);
    std::vector<std::unique_ptr<FormatConverter>> sounds;
    for (size_t i = 0; i < n; ++i) sounds.push_back(voice_sound(settings));
    std::vector<int16_t> block(kMixFrames * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        for (auto& sound : sounds) {
            if (!sound->fill(block.data(), kMixFrames)) {
                state.PauseTiming();
                sound = voice_sound(settings);
                state.ResumeTiming();
            }
            benchmark::DoNotOptimize(block.data());
        }
        frames += kMixFrames;
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(double(frames) * double(n) / kMixRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SessionsApart48k)->Arg(1)->Arg(16)->Arg(64);

void BM_MixerVoices48k(benchmark::State& state) {
    const size_t voices = size_t(state.range(0));
    auto settings = std::make_shared<LiveSettings>(everything_on());
    settings->prepare_for(kMixRate);
    MixerCore core(2, kMixRate);
    auto fill_up = [&] {
        for (size_t i = 0; i < kMaxVoices; ++i)
            if (core.done(i)) (void)core.release(i);
        while (core.voices() + 0 < voices) {
            auto slot = core.claim();
            if (!slot) break;
            VoicePlan plan;
            plan.sound = voice_sound(settings);
            plan.start_frame = core.horizon();
            core.queue(*slot, std::move(plan));
            std::vector<int16_t> one(2);
            core.read(one.data(), 2);  // takes it
        }
    };
    fill_up();
    std::vector<int16_t> block(kMixFrames * 2);
    int64_t frames = 0;
    for (auto _ : state) {
        core.read(block.data(), block.size());
        benchmark::DoNotOptimize(block.data());
        frames += kMixFrames;
        if (core.voices() < voices) {
            state.PauseTiming();
            fill_up();
            state.ResumeTiming();
        }
    }
    state.counters["voices_per_core"] =
        benchmark::Counter(double(frames) * double(voices) / kMixRate, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixerVoices48k)->Arg(1)->Arg(16)->Arg(64);

// ---- Analysis against ffmpeg -------------------------------------------------

constexpr double kFileSeconds = 600;
constexpr int kRuns = 3;

fs::path bench_dir() {
    static const fs::path* dir = [] {
        std::string t = (fs::temp_directory_path() / "orb-audio-bench.XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return new fs::path(t);
    }();
    return *dir;
}

// The 10-minute source as WAV, encoded by sox into the other formats once.
fs::path source_file(const std::string& type) {
    fs::path wav = bench_dir() / "source.wav";
    if (!fs::exists(wav)) {
        auto samples = noise_tone(size_t(kRate * kFileSeconds));
        SF_INFO info{};
        info.channels = 2;
        info.samplerate = int(kRate);
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(wav.c_str(), SFM_WRITE, &info);
        sf_write_short(f, samples.data(), sf_count_t(samples.size()));
        sf_close(f);
    }
    if (type == "wav") return wav;
    fs::path out = bench_dir() / ("source." + type);
    if (!fs::exists(out)) {
        std::string sox_type = type == "ogg" ? "vorbis" : type;
        std::string cmd = "sox -q " + wav.string() + " -t " + sox_type + " " + out.string();
        // sox writes no AAC: ffmpeg's own encoder at its default 128 kbit/s,
        // as a raw ADTS stream and in MP4.
        if (type == "aac" || type == "m4a")
            cmd = "ffmpeg -nostdin -loglevel error -y -i " + wav.string() + " -c:a aac -f " +
                  (type == "aac" ? "adts " : "ipod ") + out.string();
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return out;
}

struct Timing {
    double wall = 0, cpu = 0;  // seconds
};
// Best of the runs so far, per format: ours and ffmpeg's.
std::map<std::string, std::pair<Timing, Timing>>& best() {
    static std::map<std::string, std::pair<Timing, Timing>> b;
    return b;
}
void keep_best(Timing& kept, const Timing& t) {
    if (kept.wall == 0 || t.wall < kept.wall) kept.wall = t.wall;
    if (kept.cpu == 0 || t.cpu < kept.cpu) kept.cpu = t.cpu;
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

// What an analysis does on a miss: decode and describe. The cache itself is
// left out so that ten-minute files do not pile up in it.
void BM_Analyze(benchmark::State& state, const std::string& type) {
    fs::path src = source_file(type);
    for (auto _ : state) {
        const auto wall = std::chrono::steady_clock::now();
        const double cpu = thread_cpu_seconds();
        auto decoded = decode_audio_file(src.string(), [](double) {});
        const CachedAudio* audio = decoded ? &decoded.value() : nullptr;
        if (!audio) return state.SkipWithError("decoding failed");
        auto meta = describe_samples(audio->samples, audio->channels, audio->sample_rate);
        benchmark::DoNotOptimize(meta);
        decoded = orb::fail("");  // the buffer goes before the clock stops, as ffmpeg's would
        keep_best(best()[type].first, {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                                       thread_cpu_seconds() - cpu});
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kFileSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The peer: ffmpeg decoding the same file to 16-bit samples, thrown away.
void BM_Ffmpeg(benchmark::State& state, const std::string& type) {
    fs::path src = source_file(type);
    std::vector<std::string> args{"ffmpeg", "-nostdin", "-loglevel", "error", "-i", src.string(),
                                  "-f",     "s16le",    "-y",        "/dev/null"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto _ : state) {
        const auto wall = std::chrono::steady_clock::now();
        pid_t pid = -1;
        if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, argv.data(), environ) != 0)
            return state.SkipWithError("ffmpeg is not installed");
        int status = 0;
        rusage usage{};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return state.SkipWithError("ffmpeg failed");
        auto seconds = [](const timeval& tv) { return double(tv.tv_sec) + double(tv.tv_usec) * 1e-6; };
        keep_best(best()[type].second, {std::chrono::duration<double>(std::chrono::steady_clock::now() - wall).count(),
                                        seconds(usage.ru_utime) + seconds(usage.ru_stime)});
    }
    state.counters["x_realtime"] =
        benchmark::Counter(kFileSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

#define ORB_FORMAT(name)                                                                                     \
    BENCHMARK_CAPTURE(BM_Ffmpeg, name, std::string(#name))->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime(); \
    BENCHMARK_CAPTURE(BM_Analyze, name, std::string(#name))->Unit(benchmark::kMillisecond)->Iterations(kRuns)->UseRealTime()
ORB_FORMAT(wav);
ORB_FORMAT(flac);
ORB_FORMAT(ogg);
ORB_FORMAT(mp3);
ORB_FORMAT(aac);
ORB_FORMAT(m4a);

// ---- What the cache holds ------------------------------------------------------

size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

// The process's resident memory before and after the 10-minute file enters
// the cache, per minute of audio, next to its 16-bit samples alone. (The MP3's
// length, as the decoder first reports it, runs long.)
void BM_CacheMemory(benchmark::State& state, const std::string& type) {
    fs::path link = bench_dir() / ("cached." + type);
    fs::create_hard_link(source_file(type), link);
    size_t grown = 0;
    AudioEngine engine(AudioEngine::Options{nullptr, 1});
    for (auto _ : state) {
        const size_t before = resident_bytes();
        auto result = engine.cache().analyze_and_wait(link.string(), {});
        if (!result.ok()) return state.SkipWithError("analysis failed");
        grown = resident_bytes() - before;
    }
    auto cached = engine.cache().get(link.string());
    const double sample_bytes = double(cached.value()->samples.size() * sizeof(int16_t));
    state.counters["MB_per_minute"] = grown / 1e6 / (kFileSeconds / 60);
    state.counters["samples_MB_per_minute"] = sample_bytes / 1e6 / (kFileSeconds / 60);
    state.counters["resident_per_sample_byte"] = grown / sample_bytes;
}
BENCHMARK_CAPTURE(BM_CacheMemory, wav, std::string("wav"))->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CacheMemory, mp3, std::string("mp3"))->Iterations(1)->Unit(benchmark::kMillisecond);

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(bench_dir(), ec);
    }
} cleanup;

void print_ratios() {
    if (best().empty()) return;
    std::printf("\nAnalysis of a %.0f-minute 44.1 kHz stereo file vs `ffmpeg -i FILE -f s16le -y /dev/null`\n",
                kFileSeconds / 60);
    std::printf("(best of %d; ratio = ours / ffmpeg, target <= 1.00)\n", kRuns);
    std::printf("%-6s %10s %10s %7s %10s %10s %7s\n", "format", "ours ms", "ffmpeg ms", "wall", "ours cpu", "ffmpeg cpu",
                "cpu");
    for (const char* type : {"wav", "flac", "ogg", "mp3", "aac", "m4a"}) {
        auto it = best().find(type);
        if (it == best().end()) continue;
        const auto& [ours, peer] = it->second;
        if (ours.wall == 0 || peer.wall == 0) continue;
        std::printf("%-6s %10.0f %10.0f %6.2fx %10.0f %10.0f %6.2fx\n", type, ours.wall * 1e3, peer.wall * 1e3,
                    ours.wall / peer.wall, ours.cpu * 1e3, peer.cpu * 1e3, ours.cpu / peer.cpu);
    }
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_ratios();
    return 0;
}
