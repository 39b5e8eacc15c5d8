// Playback sessions against the capture backend: where they start, how long
// they last, how they stop, and how live settings reach the newest session.
#include <utility>

#include <algorithm>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/capture_output.h"
#include "audio/format_converter.h"
#include "audio/engine.h"
#include "audio/live_settings.h"
#include "test_audio_files.h"

namespace orb::audio {
namespace {

using namespace std::chrono_literals;
using namespace orb::audio::testing;
using Clock = std::chrono::steady_clock;

constexpr unsigned kRate = 8000;

class SessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        capture_ = std::make_shared<CaptureOutput>();
        engine_ = std::make_unique<AudioEngine>(AudioEngine::Options{capture_});
        events_.add_sink([this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex_);
            if (name == "fft_data") fft_payloads_.push_back(payload);
        });
    }
    void TearDown() override {
        stop_all_audio();
        EXPECT_TRUE(wait_for_sessions(5s));
        engine_.reset();
    }

    // The commands and look-ups, on this test's engine.
    void stop_all_audio(double fade = 0) { engine_->stop_all(fade); }
    bool wait_for_sessions(std::chrono::milliseconds timeout) { return engine_->wait_for_sessions(timeout); }
    SharedLiveSettings find_live_session(const std::string& id) { return engine_->find_live_session(id); }
    size_t running_sessions() { return engine_->running_sessions(); }
    bridge::Answer update_audio_settings(const UpdateAudioSettingsRequest& r) {
        return audio::update_audio_settings(*engine_, r);
    }

    // A file analysed into the cache, named after the test.
    std::string analysed(const std::string& name, const std::vector<int16_t>& samples, unsigned channels) {
        auto path = scratch_dir() / (std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                     "-" + name + ".wav");
        write_wav(path, samples, channels, kRate);
        bridge::EventChannel quiet;
        auto answer = engine_->cache().analyze_and_wait(path.string(), [](double) {});
        EXPECT_TRUE(answer.ok());
        return path.string();
    }

    PlayAudioRequest request(const std::string& file, const std::string& session, std::optional<double> offset = {},
                             std::optional<double> duration = {}) {
        PlayAudioRequest r;
        r.device_id = "audio-out-0";
        r.file_path = file;
        r.session_id = session;
        r.offset_secs = offset;
        r.duration_secs = duration;
        return r;
    }

    void play(PlayAudioRequest r) { ASSERT_FALSE(play_audio(*engine_, std::move(r), events_).failed()); }

    // Waits until `count` captures have started.
    std::vector<CaptureOutput::Capture> wait_for_captures(size_t count, std::chrono::milliseconds timeout = 3s) {
        auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            auto c = capture_->captures();
            if (c.size() >= count && !c[count - 1].samples.empty()) return c;
            std::this_thread::sleep_for(2ms);
        }
        return capture_->captures();
    }

    // Waits until the captures satisfy `ok`; answers them either way.
    template <class F>
    std::vector<CaptureOutput::Capture> wait_until(F ok, std::chrono::milliseconds timeout = 3s) {
        for (auto until = Clock::now() + timeout; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
            auto c = capture_->captures();
            if (ok(c)) return c;
        }
        return capture_->captures();
    }

    std::shared_ptr<CaptureOutput> capture_;
    std::unique_ptr<AudioEngine> engine_;
    bridge::EventChannel events_;
    std::mutex mutex_;
    std::vector<std::string> fft_payloads_;
};

// Left holds the frame number, right its negative.
std::vector<int16_t> numbered_frames(size_t frames) {
    std::vector<int16_t> s(frames * 2);
    for (size_t f = 0; f < frames; ++f) {
        s[2 * f] = int16_t(f);
        s[2 * f + 1] = int16_t(-int(f));
    }
    return s;
}

TEST_F(SessionTest, StartsAtTheOffsetOnAWholeFrameAndPlaysToTheEnd) {
    auto file = analysed("numbered", numbered_frames(2 * kRate), 2);
    ::testing::internal::CaptureStdout();
    auto sent = Clock::now();
    play(request(file, "cue-offset", 1.0));
    ASSERT_TRUE(wait_for_sessions(5s));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("PLAY_AUDIO: Session cue-offset, Offset 1.0", 0), 0u) << out;
    EXPECT_NE(out.find(", Duration none"), std::string::npos) << out;

    auto captures = capture_->captures();
    ASSERT_EQ(captures.size(), 1u);
    const auto& c = captures[0];
    ASSERT_GE(c.samples.size(), 2u);
    // The thread's late start moves the start forward, never back.
    const int first = c.samples[0];
    const double late = std::chrono::duration<double>(c.appended - sent).count();
    EXPECT_GE(first, int(kRate));
    EXPECT_LE(first, int(kRate + (late + 0.01) * kRate));
    // Whole frames, left on left, in order, to the last frame of the file.
    EXPECT_TRUE(c.source_finished);
    EXPECT_TRUE(c.closed);
    size_t frames = c.samples.size() / 2;
    ASSERT_GE(frames, size_t(2 * kRate - first));
    for (size_t f = 0; f < size_t(2 * kRate - first); ++f) {
        ASSERT_EQ(c.samples[2 * f], int16_t(first + f)) << f;
        ASSERT_EQ(c.samples[2 * f + 1], int16_t(-(first + int(f)))) << f;
    }
    EXPECT_FALSE(find_live_session("cue-offset"));
}

TEST_F(SessionTest, DurationEndsTheSessionCountedFromArrival) {
    auto file = analysed("long", std::vector<int16_t>(3 * kRate, 1000), 1);
    play(request(file, "cue-duration", 0.0, 0.3));
    ASSERT_TRUE(wait_for_sessions(5s));
    auto c = capture_->captures();
    ASSERT_EQ(c.size(), 1u);
    EXPECT_FALSE(c[0].source_finished);
    const double played = double(c[0].samples.size()) / c[0].channels / kRate;
    EXPECT_GT(played, 0.2);
    EXPECT_LT(played, 0.6);
}

TEST_F(SessionTest, NothingToPlayEndsAtOnceWithoutOpeningTheDevice) {
    auto file = analysed("short", std::vector<int16_t>(kRate, 1000), 1);
    play(request(file, "zero", 0.0, 0.0));
    play(request(file, "negative", 0.0, -1.0));
    play(request(file, "past-end", 5.0));
    ASSERT_TRUE(wait_for_sessions(2s));
    EXPECT_TRUE(capture_->captures().empty());
    EXPECT_EQ(capture_->open_streams(), 0u);
}

TEST_F(SessionTest, StopEndsEarlierSessionsOnlyAndSoon) {
    auto file = analysed("long", std::vector<int16_t>(5 * kRate, 1000), 1);
    play(request(file, "before-stop"));
    ASSERT_EQ(wait_for_captures(1).size(), 1u);
    auto stopped_at = Clock::now();
    stop_all_audio();
    play(request(file, "after-stop"));  // arrives after the stop: plays on
    auto c = wait_for_captures(2);
    ASSERT_EQ(c.size(), 2u);
    c = wait_until([](const auto& c) { return c[0].closed; });
    ASSERT_TRUE(c[0].closed);
    EXPECT_LT(c[0].ended - stopped_at, 100ms);
    EXPECT_FALSE(c[1].closed);
    EXPECT_EQ(running_sessions(), 1u);
}

TEST_F(SessionTest, SettingsReachOnlyTheNewestSessionOfAnId) {
    auto file = analysed("level", std::vector<int16_t>(3 * kRate, 10000), 1);
    auto first = request(file, "cue");
    first.duration_secs = 0.8;
    play(first);
    ASSERT_EQ(wait_for_captures(1).size(), 1u);
    auto second = request(file, "cue");
    second.settings.volume = 0.5f;
    play(second);
    ASSERT_EQ(wait_for_captures(2).size(), 2u);

    UpdateAudioSettingsRequest mute{"cue", {}};
    mute.settings.volume = 0.0f;
    EXPECT_FALSE(update_audio_settings(mute).failed());
    auto c = wait_until([](const auto& c) { return c[1].samples.back() == 0; });
    EXPECT_EQ(c[1].samples.back(), 0);
    c = wait_until([&](const auto& now) { return now[0].samples.size() > c[0].samples.size(); });
    EXPECT_EQ(c[0].samples.back(), 10000);  // the first plays on with its own settings

    // When the first ends it leaves the second's entry alone.
    auto until = Clock::now() + 2s;
    while (!capture_->captures()[0].closed && Clock::now() < until) std::this_thread::sleep_for(5ms);
    ASSERT_TRUE(capture_->captures()[0].closed);
    ASSERT_TRUE(find_live_session("cue"));
    UpdateAudioSettingsRequest louder{"cue", {}};
    louder.settings.volume = 0.5f;
    update_audio_settings(louder);
    EXPECT_EQ(wait_until([](const auto& c) { return c[1].samples.back() == 5000; })[1].samples.back(), 5000);

    // An unknown session is no error and changes nothing.
    EXPECT_FALSE(update_audio_settings({"no-such-cue", {}}).failed());
}

TEST_F(SessionTest, AnUpdateRightAfterPlayApplies) {
    // Sent in the same turn of the main thread as the play, before the
    // session's thread has even opened its device.
    auto file = analysed("early", std::vector<int16_t>(kRate, 10000), 1);
    play(request(file, "cue-early"));
    UpdateAudioSettingsRequest silence{"cue-early", {}};
    silence.settings.volume = 0.0f;
    update_audio_settings(silence);
    ASSERT_TRUE(wait_for_sessions(5s));
    auto c = capture_->captures();
    ASSERT_EQ(c.size(), 1u);
    ASSERT_FALSE(c[0].samples.empty());
    for (int16_t s : c[0].samples) ASSERT_EQ(s, 0);
}

TEST_F(SessionTest, AStopWithAFadeFadesThenEndsAndSparesLaterCues) {
    auto file = analysed("fading", std::vector<int16_t>(5 * kRate, 10000), 1);
    play(request(file, "fades"));
    ASSERT_EQ(wait_for_captures(1).size(), 1u);
    std::this_thread::sleep_for(100ms);
    const auto stopped_at = Clock::now();
    stop_all_audio(0.3);
    play(request(file, "starts-during-the-fade"));
    auto until = Clock::now() + 3s;
    while (!capture_->captures()[0].closed && Clock::now() < until) std::this_thread::sleep_for(5ms);
    auto c = capture_->captures();
    ASSERT_TRUE(c[0].closed);
    // It took the fade's time, and ended on its own in silence.
    EXPECT_GT(c[0].ended - stopped_at, 250ms);
    EXPECT_LT(c[0].ended - stopped_at, 1s);
    EXPECT_TRUE(c[0].source_finished);
    EXPECT_EQ(c[0].samples.back(), 0);
    // Somewhere in the middle the level was between full and silent.
    EXPECT_NE(std::find_if(c[0].samples.begin(), c[0].samples.end(), [](int16_t s) { return s > 2000 && s < 8000; }),
              c[0].samples.end());
    ASSERT_EQ(c.size(), 2u);
    EXPECT_FALSE(c[1].closed) << "a cue started after the stop was faded too";
    EXPECT_EQ(c[1].samples.back(), 10000);
}

TEST_F(SessionTest, FailuresAreOneLineOnStandardError) {
    auto file = analysed("any", std::vector<int16_t>(kRate, 1), 1);
    struct Case {
        PlayAudioRequest r;
        std::string line;
    } cases[] = {
        {request(file, "s"), ""},
        {request("/never/analysed.wav", "s"),
         "Failed to load audio into cache: Audio not found in memory cache. Analysis must run first.\n"},
        {request("audio-in-0", "s"),  // a live input is no analysed file
         "Failed to load audio into cache: Audio not found in memory cache. Analysis must run first.\n"},
    };
    cases[0].r.device_id = "audio-out-7";
    cases[0].line = "Audio device not found\n";
    for (auto& c : cases) {
        ::testing::internal::CaptureStderr();
        play(c.r);
        ASSERT_TRUE(wait_for_sessions(2s));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    }
    EXPECT_TRUE(capture_->captures().empty());
}

TEST_F(SessionTest, SpectraAreEmittedForTheSession) {
    // One second of mono: 7 whole blocks of 1024 samples.
    auto file = analysed("tone", sine(1.0, 1, kRate, 440, 0.5), 1);
    play(request(file, "cue-fft"));
    ASSERT_TRUE(wait_for_sessions(5s));
    std::lock_guard lock(mutex_);
    ASSERT_EQ(fft_payloads_.size(), 7u);
    auto p = bridge::Json::parse(fft_payloads_.back());
    EXPECT_EQ(p["session_id"], "cue-fft");
    EXPECT_EQ(p["bins"].size(), 64u);
}

// ---- Format conversion ------------------------------------------------------

struct Constant : SampleSource {
    std::vector<int16_t> samples;
    size_t pos = 0;
    uint16_t ch;
    uint32_t rate;
    Constant(std::vector<int16_t> s, uint16_t c, uint32_t r) : samples(std::move(s)), ch(c), rate(r) {}
    uint16_t channels() const override { return ch; }
    uint32_t sample_rate() const override { return rate; }
    size_t read(int16_t* out, size_t n) noexcept override {
        size_t k = std::min(n, samples.size() - pos);
        std::copy_n(samples.begin() + long(pos), k, out);
        pos += k;
        return k;
    }
};

TEST(FormatConverter, MapsChannelsAndResamplesWhereAsked) {
    // Mono to stereo at the same rate: both sides carry the source.
    auto mono = FormatConverter::make(std::make_shared<Constant>(std::vector<int16_t>{1, 2, 3}, 1, 8000), 2, 8000, 4);
    auto& m = *mono.value();
    int16_t out[8];
    EXPECT_TRUE(m.fill(out, 4));
    EXPECT_EQ(std::vector<int16_t>(out, out + 8), (std::vector<int16_t>{1, 1, 2, 2, 3, 3, 0, 0}));
    EXPECT_FALSE(m.fill(out, 4));

    // Six channels onto two: the first two are kept.
    int16_t six[6] = {1, 2, 3, 4, 5, 6}, two[2];
    map_channels(six, 6, two, 2, 1);
    EXPECT_EQ(two[0], 1);
    EXPECT_EQ(two[1], 2);

    // 8 kHz to 48 kHz: six times the frames, the level kept.
    auto tone = sine(1.0, 1, 8000, 300, 0.5);
    auto up = FormatConverter::make(std::make_shared<Constant>(tone, 1, 8000), 1, 48000, 480);
    auto& u = *up.value();
    std::vector<int16_t> got;
    int16_t block[480];
    while (u.fill(block, 480)) got.insert(got.end(), block, block + 480);
    EXPECT_NEAR(double(got.size()), 48000.0, 1000.0);
    int16_t peak = *std::max_element(got.begin(), got.end());
    EXPECT_NEAR(peak, 0.5 * 32767, 400);
}

}  // namespace
}  // namespace orb::audio
