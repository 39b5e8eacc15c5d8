// The audio engine under a project's cache warm-up, through the real command
// table: DMX frame intervals and cached play_audio start times with 30 files
// decoding against none, and decode throughput of the pool against one
// decode at a time. Prints its figures; targets: with decoding, both p99s
// no worse than 1.2 times the idle ones.
#include <utility>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

#include <sndfile.h>

#include "app/test_support/test_core.h"
#include "audio/test_audio_files.h"

#include "figures.h"

namespace {

using namespace std::chrono_literals;
using orb::app::testing::TestCore;
using orb::bridge::Answer;
using orb::bridge::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kDecodingFiles = 30;
constexpr auto kDmxFrame = std::chrono::microseconds(22727);  // 44 frames a second
// At 22.727 ms a frame the window holds about 132 frames, and at 100 ms a play about 30 starts, so
// each p99 rests on its one or two slowest values.
constexpr auto kWindow = 3s;
constexpr auto kPlayEvery = 100ms;
constexpr int kRounds = 3;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }


// `count` copies of one two-minute FLAC, each its own cache entry.
std::vector<std::string> project_files(const fs::path& dir, const std::string& prefix, int count) {
    // Encoded on the first call only; later calls in the same directory copy the FLAC that is
    // already there.
    const fs::path source = dir / "source.flac";
    if (!fs::exists(source))
        orb::audio::testing::write_audio(source, orb::audio::testing::sine(120.0, 2, 44100, 440, 0.5), 2, 44100,
                                         SF_FORMAT_FLAC);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) {
        fs::path p = dir / (prefix + std::to_string(i) + ".flac");
        fs::copy_file(source, p, fs::copy_options::overwrite_existing);
        out.push_back(p.string());
    }
    return out;
}

struct Figures {
    double dmx_interval_p99 = 0, dmx_interval_max = 0, play_start_p99 = 0;
    double decoding_share = 0;  // of the window, with decodes still running
};

// DMX at 44 fps and a cached play every 100 ms for the window, while
// `decoding` files (possibly none) are analysed from its start.
Figures measure(const std::vector<std::string>& decoding, const std::string& cached) {
    // Each measurement gets its own core, so the file to be played has to be analysed here, before
    // the clock starts; otherwise the first play would include its decode.
    TestCore core;
    if (auto analysed = core.audio.cache().analyze_and_wait(cached, {}); !analysed) {
        std::fprintf(stderr, "cannot analyse %s: %s\n", cached.c_str(), analysed.error().c_str());
        std::exit(1);
    }
    // Guards dmx_answers and decodes_done, which the answer callbacks write and the figures below
    // read.
    std::mutex mutex;
    std::vector<Clock::time_point> dmx_answers;
    std::atomic<int> analyses_left = int(decoding.size());
    Clock::time_point decodes_done{};
    for (const auto& f : decoding)
        core.call("analyze_audio_file", {{"id", f}, {"path", f}}, [&](Answer, Clock::time_point at) {
            std::lock_guard lock(mutex);
            // The count drops under the lock, so a reader holding it that sees 0 also sees the
            // time stamped by the last analysis.
            if (--analyses_left == 0) decodes_done = at;
        });

    const Json frame = {{"sourceId", "dmx-sim-1"}, {"universe", 1}, {"data", std::vector<int>(512, 7)}};
    const auto start = Clock::now();
    // Both deadlines begin at the start, so the first pass sends a play and a frame at once.
    auto next_frame = start, next_play = start;
    std::vector<Clock::time_point> plays;
    int play_number = 0;
    while (Clock::now() - start < kWindow) {
        // Checked once per frame, so a play due at 100 ms leaves on the fifth tick, at about 113.6
        // ms. The time noted is that of the actual send, which keeps this wait out of the start
        // latency.
        if (Clock::now() >= next_play) {
            plays.push_back(Clock::now());
            core.call("play_audio",
                      {{"deviceId", "audio-out-0"}, {"filePath", cached},
                       {"sessionId", "cue-" + std::to_string(play_number++)}, {"durationSecs", 0.05}},
                      [](Answer, Clock::time_point) {});
            // Steps from the deadline and not from the current time, so the wait for a tick does
            // not add up: the next play is due at 200 ms, not 213.6.
            next_play += kPlayEvery;
        }
        core.call("send_dmx", frame, [&](Answer, Clock::time_point at) {
            std::lock_guard lock(mutex);
            dmx_answers.push_back(at);
        });
        // The deadlines are absolute too: after a late pass sleep_until returns at once, and the
        // loop catches up instead of shifting every later frame.
        next_frame += kDmxFrame;
        std::this_thread::sleep_until(next_frame);  // plays go out on the next frame's tick
    }
    core.audio.wait_for_sessions(5s);

    Figures f;
    std::lock_guard lock(mutex);
    std::vector<double> intervals;
    // Callbacks may store their times out of order; sorted, n answers give n - 1 intervals, none
    // of them negative.
    std::sort(dmx_answers.begin(), dmx_answers.end());
    for (size_t i = 1; i < dmx_answers.size(); ++i) intervals.push_back(ms(dmx_answers[i] - dmx_answers[i - 1]));
    f.dmx_interval_p99 = orb::bench::percentile(intervals, 99, "DMX frame interval");
    f.dmx_interval_max = orb::bench::percentile(intervals, 100, "DMX frame interval");
    auto captures = core.capture->captures();
    std::vector<double> starts;
    // Pairs the i-th capture with the i-th play, which relies on captures being listed in the
    // order the plays were sent. The shorter list sets the count.
    for (size_t i = 0; i < captures.size() && i < plays.size(); ++i) starts.push_back(ms(captures[i].appended - plays[i]));
    f.play_start_p99 = orb::bench::percentile(starts, 99, "cached play_audio start");
    const auto end = start + kWindow;
    // Decodes may end after the window, while the sessions are waited for, so the end caps the
    // time: a last decode at 1.5 s gives a share of 0.5, one at 4 s gives 1. With no files
    // decodes_done is never set, hence the separate 0 below.
    const auto busy_until = analyses_left > 0 ? end : std::min(decodes_done, end);
    f.decoding_share = decoding.empty() ? 0 : std::max(0.0, ms(busy_until - start) / ms(kWindow));
    return f;
}

// Seconds to analyse `files` on a decode pool of `threads`.
double decode_seconds(const std::vector<std::string>& files, unsigned threads) {
    // Built before the clock starts, so setting up the core and its pool is not counted.
    TestCore core(threads);
    std::atomic<int> left = int(files.size());
    const auto start = Clock::now();
    // The result is ignored: the callback lowers the count whatever the analysis returned.
    for (const auto& f : files) core.audio.cache().analyze(f, {}, [&](auto) { --left; });
    while (left > 0) std::this_thread::sleep_for(1ms);
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const fs::path dir = fs::temp_directory_path() / ("orb-engine-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path cached = dir / "cached.wav";
    orb::audio::testing::write_wav(cached, orb::audio::testing::sine(2.0, 2, 44100, 440, 0.5), 2, 44100);

    // Rounds alternate, so that a neighbour's load falls on both sides alike.
    std::printf("%-6s %-34s %10s %12s %8s\n", "round", "", "no decodes", "30 decoding", "ratio");
    for (int round = 1; round <= kRounds; ++round) {
        const Figures idle = measure({}, cached.string());
        // The copies are made while the arguments are evaluated, before measure runs, so writing
        // them stays outside the window. The round in the prefix gives every round paths of its
        // own.
        const Figures busy = measure(project_files(dir, "busy-" + std::to_string(round) + "-", kDecodingFiles),
                                     cached.string());
        std::printf("%-6d %-34s %10.2f %12.2f %8.2f\n", round, "DMX frame interval p99 (ms)", idle.dmx_interval_p99,
                    busy.dmx_interval_p99, busy.dmx_interval_p99 / idle.dmx_interval_p99);
        std::printf("%-6d %-34s %10.2f %12.2f\n", round, "DMX frame interval max (ms)", idle.dmx_interval_max,
                    busy.dmx_interval_max);
        // The idle figure is floored at 0.001 ms in the ratio, so an idle p99 of 0 does not divide
        // by zero.
        std::printf("%-6d %-34s %10.2f %12.2f %8.2f\n", round, "cached play_audio start p99 (ms)",
                    idle.play_start_p99, busy.play_start_p99,
                    busy.play_start_p99 / std::max(idle.play_start_p99, 1e-3));
        std::printf("%-6d decodes ran for %.0f %% of the window (target ratios: at most 1.2)\n", round,
                    busy.decoding_share * 100);
    }

    const auto files = project_files(dir, "throughput-", 8);
    const double one = decode_seconds(files, 1);
    // The second timing gets new copies under new names, so both runs decode files written just
    // before them.
    for (auto& f : files) fs::remove(f);
    const auto again = project_files(dir, "throughput2-", 8);
    const unsigned pool = orb::audio::DecodePool::default_size();
    const double many = decode_seconds(again, pool);
    // The last figure is the speed-up: 8 s one at a time against 2 s in the pool prints 4.00x.
    std::printf("8 two-minute FLAC files: one at a time %.2f s, pool of %u %.2f s (%.2fx)\n", one, pool, many,
                one / many);
    fs::remove_all(dir);
    return 0;
}
