// Latency of playback on a real sound server (a private PulseAudio with a
// null sink, captured by parec): from play_audio to the first sample in the
// capture, and from stop_all_audio to the last one. Reported per run with the
// median and the 99th percentile over the repetitions, for the engine (one
// mixer per output) and, in the same run, for the way sessions played before
// it (a stream and a thread each, "StreamPerSession"). Then the threads and
// streams 64 sessions take in each, and 32 voices with fades played for 60 s
// with the underruns counted.
//
// A captured frame is dated by the arrival of its block less the frames
// after it in the block, which is about when the server mixed it: the
// figures are "reached the server" and "left the server". A real device
// plays a mixed sample one sink latency later (the server sizes that from
// the stream's buffer: about 15 ms for the 40 ms one sessions ask for), and
// a stop can come out at 0 when the last mixed block began before it.
#include <utility>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <benchmark/benchmark.h>

#include "audio/audio.h"
#include "audio/cache.h"
#include "audio/output.h"
#include "audio/engine.h"
#include "audio/filter.h"
#include "audio/live_settings.h"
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

// From play_audio to the first mixed buffer that holds the voice: the sample
// handed to the device's stream, before the stream's own buffer. Read from
// the output's voice count, polled every 50 microseconds.
void BM_PlayToFirstMixedSample(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    auto voices = [&] {
        for (const auto& o : w.engine->outputs())
            if (o.device_id == w.device) return o.voices;
        return size_t(0);
    };
    w.engine->output(w.device);
    for (auto _ : state) {
        const auto sent = Clock::now();
        play_audio(*w.engine, request(w), w.events);
        while (voices() == 0 && Clock::now() - sent < 2s) std::this_thread::sleep_for(50us);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
        w.engine->stop_all();
        w.engine->wait_for_sessions(2s);
        std::this_thread::sleep_for(50ms);
    }
}
BENCHMARK(BM_PlayToFirstMixedSample)
    ->UseManualTime()->Iterations(1)->Repetitions(30)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p99", p99)->ReportAggregatesOnly(true);

// ---- The way sessions played before the mixer, for comparison ----------------
//
// Each play a thread of its own that looks the device up, opens a stream and
// a sink on it, appends the session's filter and waits for the end in 10 ms
// steps; a stop ends every thread.
class StreamPerSession {
public:
    explicit StreamPerSession(std::shared_ptr<OutputBackend> backend) : backend_(std::move(backend)) {}
    ~StreamPerSession() { stop_all(); }

    void play(const std::string& device, SharedAudio audio, FadePlan fades = {}) {
        threads_.emplace_back([this, device, audio, fades] {
            auto d = backend_->find_output(device);
            if (!d) return;
            auto stream = backend_->open_stream(*d);
            if (!stream) return;
            auto sink = stream.value()->create_sink();
            if (!sink) return;
            auto filter = std::make_shared<DynamicAudioFilter>(audio, 0, std::make_shared<LiveSettings>(), nullptr, fades);
            if (!sink.value()->append(filter)) return;
            while (sink.value()->queued() > 0 && !stop_.load()) std::this_thread::sleep_for(10ms);
        });
    }
    void stop_all() {
        stop_ = true;
        for (auto& t : threads_) t.join();
        threads_.clear();
        stop_ = false;
    }

private:
    std::shared_ptr<OutputBackend> backend_;
    std::vector<std::thread> threads_;
    std::atomic<bool> stop_{false};
};

SharedAudio cached(World& w, const std::string& path) { return w.engine->cache().get(path).value(); }

void BM_PlayToFirstSample_StreamPerSession(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    StreamPerSession before(w.engine->backend());
    SharedAudio audio = cached(w, w.file);
    for (auto _ : state) {
        const auto sent = Clock::now();
        before.play(w.device, audio);
        size_t onset = SIZE_MAX;
        while (onset == SIZE_MAX && Clock::now() - sent < 2s) {
            std::this_thread::sleep_for(1ms);
            onset = orb::audio::testing::first_frame_above(w.capture->samples(), w.capture->frame_at(sent - 5ms), 0.2);
        }
        if (onset == SIZE_MAX) return state.SkipWithError("nothing was heard");
        state.SetIterationTime(std::chrono::duration<double>(w.capture->time_of(onset) - sent).count());
        before.stop_all();
        std::this_thread::sleep_for(100ms);
    }
}
BENCHMARK(BM_PlayToFirstSample_StreamPerSession)
    ->UseManualTime()->Iterations(1)->Repetitions(30)->Unit(benchmark::kMillisecond)
    ->ComputeStatistics("p99", p99)->ReportAggregatesOnly(true);

size_t process_threads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ++n;
    return n;
}

// Streams the server plays now (its sink inputs), ours and the capture's.
size_t server_streams() {
    FILE* p = ::popen("pactl list short sink-inputs 2>/dev/null", "r");
    if (!p) return 0;
    size_t n = 0;
    for (int c; (c = std::fgetc(p)) != EOF;) n += c == '\n';
    ::pclose(p);
    return n;
}

// Threads and streams 64 playing sessions add, in the engine and as before.
void BM_ThreadsAndStreamsAt64Sessions(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    SharedAudio audio = cached(w, w.file);
    for (auto _ : state) {
        w.engine->output(w.device);  // the output's own stream and thread count too: opened here
        w.engine->stop_all();
        w.engine->wait_for_sessions(2s);
        const size_t threads = process_threads(), streams = server_streams();
        auto r = request(w);
        for (int i = 0; i < 64; ++i) {
            r.session_id = "many-" + std::to_string(i);
            play_audio(*w.engine, r, w.events);
        }
        std::this_thread::sleep_for(300ms);
        state.counters["mixer_threads"] = double(process_threads()) - double(threads);
        state.counters["mixer_streams"] = double(server_streams()) - double(streams) + 1;  // + the output's own
        w.engine->stop_all();
        w.engine->wait_for_sessions(2s);

        const size_t threads_before = process_threads(), streams_before = server_streams() - 1;
        StreamPerSession before(w.engine->backend());
        for (int i = 0; i < 64; ++i) before.play(w.device, audio);
        std::this_thread::sleep_for(1000ms);
        state.counters["before_threads"] = double(process_threads()) - double(threads_before);
        state.counters["before_streams"] = double(server_streams()) - double(streams_before) - 1;
        before.stop_all();
    }
}
BENCHMARK(BM_ThreadsAndStreamsAt64Sessions)->Iterations(1)->Unit(benchmark::kMillisecond);

// 32 voices with fades for 60 s on one output; "underruns" should be 0 on a
// quiet machine. Takes a minute.
void BM_ThirtyTwoVoicesWithFadesFor60s(benchmark::State& state) {
    World& w = world();
    if (!w.ready) return state.SkipWithError("no private PulseAudio");
    for (auto _ : state) {
        const uint64_t before = w.engine->underruns();
        auto r = request(w);
        r.duration_secs = 60.0;
        r.settings.volume = 0.03f;
        r.fades.in_secs = 0.5;
        r.fades.out_secs = 0.5;
        r.offset_secs = 0.0;
        // The two-second square wave, again and again: each round of 32 is
        // placed half a second ahead of its time, to start as the last ends.
        const auto base = Clock::now();
        const double t0 = w.engine->output(w.device).value().time_secs + 0.5;
        size_t plays = 0, late = 0;
        for (int round = 0; round < 30; ++round) {
            std::this_thread::sleep_until(base + std::chrono::seconds(2 * round));
            for (int i = 0; i < 32; ++i) {
                r.session_id = "soak-" + std::to_string(i);
                r.start_time = t0 + 2.0 * round;
                r.duration_secs = 2.0;
                auto answer = play_audio(*w.engine, r, w.events);
                ++plays;
                late += !answer.failed() && answer.value()["lateSecs"].get<double>() > 0;
            }
        }
        state.counters["late_starts"] = double(late);
        w.engine->wait_for_sessions(5s);
        state.counters["underruns"] = double(w.engine->underruns() - before);
        state.counters["voices"] = 32;
        state.counters["plays"] = double(plays);
    }
}
BENCHMARK(BM_ThirtyTwoVoicesWithFadesFor60s)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
