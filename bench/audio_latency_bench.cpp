// Latency of playback on a real sound server (a private PulseAudio with a
// null sink, captured by parec): from play_audio to the first sample in the
// capture, and from stop_all_audio to the last one. Reported per run with the
// median and the 99th percentile over the repetitions.
//
// A captured frame is dated by the arrival of its block less the frames
// after it in the block, which is about when the server mixed it: the
// figures are "reached the server" and "left the server". A real device
// plays a mixed sample one sink latency later (the server sizes that from
// the stream's buffer: about 15 ms for the 40 ms one sessions ask for), and
// a stop can come out at 0 when the last mixed block began before it.
#include <utility>

#include <algorithm>
#include <thread>

#include <benchmark/benchmark.h>

#include "audio/audio.h"
#include "audio/cache.h"
#include "audio/output.h"
#include "audio/engine.h"
#include "hardware/hardware.h"
#include "hardware/test_support/pulse_fixture.h"
#include "test_support/pulse_capture.h"

namespace {

using namespace orb::audio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using orb::audio::testing::PulseCapture;

struct World {
    orb::testing::PrivatePulse pulse;
    std::unique_ptr<PulseCapture> capture;
    std::string device, file;
    orb::bridge::EventChannel events;
    std::unique_ptr<AudioEngine> engine;

    World() {
        if (!pulse.started()) return;
        pulse.use_in_this_process();
        engine = std::make_unique<AudioEngine>();
        for (const auto& d : orb::hardware::build_device_list(orb::hardware::list_audio_host_devices(), {}))
            if (d.name == "OrbNull" && d.id.rfind("audio-out-", 0) == 0) device = d.id;
        // Two seconds of a half-scale square wave: loud from its first sample.
        auto audio = std::vector<int16_t>(48000 * 2 * 2);
        for (size_t i = 0; i < audio.size(); ++i) audio[i] = (i / 2 / 48) % 2 ? 16384 : -16384;
        capture = std::make_unique<PulseCapture>(pulse.server(), "orb_null");
        capture->wait_until_flowing(5s);
        ready = !device.empty() && seed_cache(std::move(audio));
    }

    bool seed_cache(std::vector<int16_t> samples);
    bool ready = false;
};

World& world() {
    static World w;
    return w;
}

// The cache is filled only by analysis: the square wave goes to a WAV file first.
bool World::seed_cache(std::vector<int16_t> samples) {
    std::string path = pulse.folder() + "/square.wav";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    auto put32 = [&](uint32_t v) { std::fwrite(&v, 4, 1, f); };
    auto put16 = [&](uint16_t v) { std::fwrite(&v, 2, 1, f); };
    uint32_t data = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f), put32(36 + data), std::fwrite("WAVEfmt ", 1, 8, f);
    put32(16), put16(1), put16(2), put32(48000), put32(48000 * 4), put16(4), put16(16);
    std::fwrite("data", 1, 4, f), put32(data);
    std::fwrite(samples.data(), 2, samples.size(), f);
    std::fclose(f);
    file = path;
    return engine->cache().analyze_and_wait(path, {}).ok();
}

PlayAudioRequest request(const World& w) {
    PlayAudioRequest r;
    r.device_id = w.device;
    r.file_path = w.file;
    r.session_id = "latency";
    return r;
}

double p99(const std::vector<double>& v) {
    auto s = v;
    std::sort(s.begin(), s.end());
    return s[std::min(s.size() - 1, size_t(0.99 * double(s.size())))];
}

void BM_PlayToFirstSample(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    for (auto _ : state) {
        const auto sent = Clock::now();
        play_audio(*w.engine, request(w), w.events);
        size_t onset = SIZE_MAX;
        while (onset == SIZE_MAX && Clock::now() - sent < 2s) {
            std::this_thread::sleep_for(1ms);
            onset = orb::audio::testing::first_frame_above(w.capture->samples(), w.capture->frame_at(sent - 5ms), 0.2);
        }
        if (onset == SIZE_MAX) return state.SkipWithError("nothing was heard");
        state.SetIterationTime(std::chrono::duration<double>(w.capture->time_of(onset) - sent).count());
        w.engine->stop_all();
        w.engine->wait_for_sessions(2s);
        std::this_thread::sleep_for(100ms);
    }
}
BENCHMARK(BM_PlayToFirstSample)
    ->UseManualTime()->Iterations(1)->Repetitions(30)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p99", p99)->ReportAggregatesOnly(true);

void BM_StopToSilence(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    for (auto _ : state) {
        play_audio(*w.engine, request(w), w.events);
        std::this_thread::sleep_for(300ms);
        const auto stopped = Clock::now();
        w.engine->stop_all();
        w.engine->wait_for_sessions(2s);
        std::this_thread::sleep_for(200ms);
        auto s = w.capture->samples();
        size_t from = w.capture->frame_at(stopped - 50ms), last = from;
        for (size_t f = from; f < s.size() / 2; ++f)
            if (std::abs(s[2 * f]) > 0.2 * 32768) last = f;
        state.SetIterationTime(std::max(0.0, std::chrono::duration<double>(w.capture->time_of(last) - stopped).count()));
    }
}
BENCHMARK(BM_StopToSilence)
    ->UseManualTime()->Iterations(1)->Repetitions(30)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p99", p99)->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
