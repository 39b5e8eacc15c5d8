// The audio engine's costs: the session filter per sample (everything on, and
// everything off), and analysing a 60 s 44.1 kHz stereo file in each format
// next to sox decoding the same file.
//
// The filter figures also give how many real-time 44.1 kHz stereo sessions
// one core could carry (counter "sessions_per_core").
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <benchmark/benchmark.h>
#include <sndfile.h>

#include "audio/cache.h"
#include "audio/filter.h"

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

void run_filter(benchmark::State& state, LiveAudioConfig config, bool spectrum) {
    auto audio = std::make_shared<CachedAudio>();
    audio->samples = noise_tone(kRate * 10);
    audio->channels = 2;
    audio->sample_rate = kRate;
    auto settings = std::make_shared<LiveSettings>(config);
    std::shared_ptr<SpectrumSink> sink = spectrum ? std::make_shared<NullSink>() : nullptr;
    auto filter = std::make_unique<DynamicAudioFilter>(audio, 0, settings, sink);
    std::vector<int16_t> block(1024);  // a typical device buffer: 512 stereo frames
    int64_t samples = 0;
    for (auto _ : state) {
        if (filter->read(block.data(), block.size()) < block.size())
            filter = std::make_unique<DynamicAudioFilter>(audio, 0, settings, sink);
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

// ---- Analysis ---------------------------------------------------------------

fs::path bench_dir() {
    static const fs::path* dir = [] {
        std::string t = (fs::temp_directory_path() / "orb-audio-bench.XXXXXX").string();
        if (!mkdtemp(t.data())) std::abort();
        return new fs::path(t);
    }();
    return *dir;
}

// The 60 s source as WAV, encoded by sox into the other formats once.
fs::path source_file(const std::string& type) {
    fs::path wav = bench_dir() / "source.wav";
    if (!fs::exists(wav)) {
        auto samples = noise_tone(size_t(kRate) * 60);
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
        if (std::system(cmd.c_str()) != 0) std::abort();
    }
    return out;
}

// Every analysis needs a path the cache has not seen: a fresh hard link.
void BM_Analyze(benchmark::State& state, const std::string& type) {
    fs::path src = source_file(type);
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::path link = bench_dir() / (type + "-" + std::to_string(n++));
        fs::create_hard_link(src, link);
        state.ResumeTiming();
        auto result = analyze_into_cache(link.string(), [](double) {});
        benchmark::DoNotOptimize(result);
    }
    state.counters["x_realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

// The peer: sox decoding the same file to 16-bit samples, thrown away.
void BM_SoxDecode(benchmark::State& state, const std::string& type) {
    fs::path src = source_file(type);
    std::string cmd = "sox -q " + src.string() + " -t s16 /dev/null";
    for (auto _ : state)
        if (std::system(cmd.c_str()) != 0) state.SkipWithError("sox failed");
    state.counters["x_realtime"] = benchmark::Counter(60.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_Analyze, wav, std::string("wav"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_SoxDecode, wav, std::string("wav"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Analyze, flac, std::string("flac"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_SoxDecode, flac, std::string("flac"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Analyze, ogg, std::string("ogg"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_SoxDecode, ogg, std::string("ogg"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_Analyze, mp3, std::string("mp3"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_SoxDecode, mp3, std::string("mp3"))->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

struct Cleanup {
    ~Cleanup() {
        std::error_code ec;
        fs::remove_all(bench_dir(), ec);
    }
} cleanup;

}  // namespace

BENCHMARK_MAIN();
