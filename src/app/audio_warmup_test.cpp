// A project's cache warm-up against the real command table: twenty files
// decoding at once must not hold up DMX frames or a cached file's playback.
#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sndfile.h>

#include "app/test_support/test_core.h"
#include "audio/test_audio_files.h"

namespace orb::app {
namespace {

using namespace std::chrono_literals;
using bridge::Answer;
using bridge::Json;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr int kFiles = 20;
constexpr auto kDmxFrame = std::chrono::microseconds(22727);  // 44 frames a second

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

TEST(AudioWarmUp, DecodesDelayNeitherDmxNorACachedPlay) {
    // One 2-minute FLAC under twenty names: twenty separate decodes, which
    // take a few seconds together.
    const fs::path dir = audio::testing::scratch_dir();
    audio::testing::write_audio(dir / "source.flac", audio::testing::sine(120.0, 2, 44100, 440, 0.5), 2, 44100,
                                SF_FORMAT_FLAC);
    std::vector<std::string> files;
    for (int i = 0; i < kFiles; ++i) {
        fs::path p = dir / ("project-" + std::to_string(i) + ".flac");
        fs::copy_file(dir / "source.flac", p, fs::copy_options::overwrite_existing);
        files.push_back(p.string());
    }
    const fs::path cached = dir / "cached.wav";
    audio::testing::write_wav(cached, audio::testing::sine(2.0, 2, 44100, 440, 0.5), 2, 44100);

    testing::TestCore core;
    ASSERT_TRUE(core.audio.cache().analyze_and_wait(cached.string(), {}).ok());

    std::mutex mutex;
    std::vector<Clock::time_point> analysed;
    std::atomic<int> failed_analyses = 0;
    const auto warm_up = Clock::now();
    for (const auto& f : files) {
        core.call("analyze_audio_file", {{"id", f}, {"path", f}}, [&](Answer a, Clock::time_point at) {
            if (a.failed()) ++failed_analyses;
            std::lock_guard lock(mutex);
            analysed.push_back(at);
        });
    }

    // The cue at the playhead starts while the warm-up runs.
    const auto played = Clock::now();
    core.call("play_audio", {{"deviceId", "audio-out-0"}, {"filePath", cached.string()}, {"sessionId", "cue"}},
              [](Answer a, Clock::time_point) { EXPECT_FALSE(a.failed()) << a.error(); });

    // One second of DMX at 44 frames a second, each frame's answer timed.
    std::vector<double> dmx_latency_ms;
    std::vector<Clock::time_point> dmx_answered;
    Json frame = {{"sourceId", "dmx-sim-1"}, {"universe", 1}, {"data", std::vector<int>(512, 7)}};
    auto next = Clock::now();
    for (int i = 0; i < 44; ++i) {
        const auto sent = Clock::now();
        core.call("send_dmx", frame, [&, sent](Answer a, Clock::time_point at) {
            EXPECT_FALSE(a.failed()) << a.error();
            std::lock_guard lock(mutex);
            dmx_latency_ms.push_back(ms(at - sent));
            dmx_answered.push_back(at);
        });
        next += kDmxFrame;
        std::this_thread::sleep_until(next);
    }

    // Every analysis answers in the end.
    for (auto until = Clock::now() + 120s; Clock::now() < until;) {
        {
            std::lock_guard lock(mutex);
            if (analysed.size() == files.size()) break;
        }
        std::this_thread::sleep_for(10ms);
    }
    std::lock_guard lock(mutex);
    ASSERT_EQ(analysed.size(), files.size());
    EXPECT_EQ(failed_analyses, 0);
    EXPECT_EQ(core.audio.cache().decodes_started(), size_t(kFiles) + 1);
    const auto last_analysis = *std::max_element(analysed.begin(), analysed.end());

    auto captures = core.capture->captures();
    ASSERT_FALSE(captures.empty()) << "the cached file never played";
    const double start_ms = ms(captures[0].appended - played);
    ASSERT_EQ(dmx_latency_ms.size(), 44u);
    std::sort(dmx_latency_ms.begin(), dmx_latency_ms.end());
    std::printf("warm-up of %d files: %.0f ms; cached play started after %.1f ms; send_dmx answer max %.1f ms\n",
                kFiles, ms(last_analysis - warm_up), start_ms, dmx_latency_ms.back());

    // The order: the cached sound and every DMX frame came while decodes still ran.
    EXPECT_LT(captures[0].appended, last_analysis) << "the cached play waited for the decodes";
    const auto during = std::count_if(dmx_answered.begin(), dmx_answered.end(),
                                      [&](Clock::time_point t) { return t < last_analysis; });
    EXPECT_GE(during, 22) << "the decodes ended too soon to show anything";
    // Generous bounds for a loaded two-core machine; a stall behind the
    // decodes takes seconds.
    EXPECT_LT(start_ms, 500.0);
    EXPECT_LT(dmx_latency_ms.back(), 250.0);
}

}  // namespace
}  // namespace orb::app
