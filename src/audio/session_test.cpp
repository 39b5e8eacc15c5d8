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
        CaptureOutput::Options options;
        options.rate = kRate;  // the output runs at the files' rate: samples arrive unchanged
        capture_ = std::make_shared<CaptureOutput>(options);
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
    void stop_all_audio(double fade = 0, std::optional<double> at = {}) { engine_->stop_all(fade, at); }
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

    bridge::Answer play(PlayAudioRequest r) {
        auto answer = play_audio(*engine_, std::move(r), events_);
        EXPECT_FALSE(answer.failed()) << answer.error();
        return answer;
    }

    // The output's clock now, in seconds.
    double output_time() {
        auto o = engine_->output("audio-out-0");
        EXPECT_TRUE(o.ok());
        return o ? o->time_secs : 0;
    }

    // The output as the device received it: one capture, whose index is
    // the output's clock (it records every frame from the first).
    std::vector<int16_t> output_samples() {
        auto c = capture_->captures();
        return c.empty() ? std::vector<int16_t>{} : c[0].samples;
    }

    // Waits until the output's samples satisfy `ok`; answers them either way.
    template <class F>
    std::vector<int16_t> wait_until(F ok, std::chrono::milliseconds timeout = 3s) {
        for (auto until = Clock::now() + timeout; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
            auto s = output_samples();
            if (ok(s)) return s;
        }
        return output_samples();
    }
    // Waits until the output has played at least `frames` frames.
    std::vector<int16_t> wait_for_frames(size_t frames) {
        return wait_until([&](const auto& s) { return s.size() >= frames * 2; }, 5s);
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

// The first frame from `from` on whose left sample is not 0, or SIZE_MAX.
size_t first_sound(const std::vector<int16_t>& s, size_t from = 0) {
    for (size_t f = from; f < s.size() / 2; ++f)
        if (s[2 * f] != 0) return f;
    return SIZE_MAX;
}
// Frames whose left sample equals `v`.
size_t frames_at(const std::vector<int16_t>& s, int16_t v) {
    size_t n = 0;
    for (size_t f = 0; f < s.size() / 2; ++f) n += s[2 * f] == v;
    return n;
}

TEST_F(SessionTest, StartsAtTheOffsetOnAWholeFrameAndPlaysToTheEnd) {
    auto file = analysed("numbered", numbered_frames(2 * kRate), 2);
    ::testing::internal::CaptureStdout();
    play(request(file, "cue-offset", 1.0));
    ASSERT_TRUE(wait_for_sessions(5s));
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("PLAY_AUDIO: Session cue-offset, Offset 1.0", 0), 0u) << out;
    EXPECT_NE(out.find(", Duration none"), std::string::npos) << out;

    auto s = wait_for_frames(0);
    const size_t onset = first_sound(s);
    ASSERT_NE(onset, SIZE_MAX);
    // The voice is placed as the command runs: the offset is where it starts.
    const int first = s[2 * onset];
    EXPECT_GE(first, int(kRate));
    EXPECT_LE(first, int(kRate + 0.01 * kRate));
    // Whole frames, left on left, in order, to the last frame of the file; then silence.
    const size_t length = size_t(2 * kRate - first);
    s = wait_for_frames(onset + length + 10);
    for (size_t f = 0; f < length; ++f) {
        ASSERT_EQ(s[2 * (onset + f)], int16_t(first + f)) << f;
        ASSERT_EQ(s[2 * (onset + f) + 1], int16_t(-(first + int(f)))) << f;
    }
    EXPECT_EQ(s[2 * (onset + length)], 0);
    EXPECT_FALSE(find_live_session("cue-offset"));
}

TEST_F(SessionTest, DurationEndsTheSessionCountedFromArrival) {
    auto file = analysed("long", std::vector<int16_t>(3 * kRate, 1000), 1);
    play(request(file, "cue-duration", 0.0, 0.3));
    ASSERT_TRUE(wait_for_sessions(5s));
    const double played = double(frames_at(output_samples(), 1000)) / kRate;
    EXPECT_NEAR(played, 0.3, 0.02);
}

TEST_F(SessionTest, NothingToPlayEndsAtOnce) {
    auto file = analysed("short", std::vector<int16_t>(kRate, 1000), 1);
    play(request(file, "zero", 0.0, 0.0));
    play(request(file, "negative", 0.0, -1.0));
    play(request(file, "past-end", 5.0));
    ASSERT_TRUE(wait_for_sessions(2s));
    EXPECT_EQ(first_sound(wait_for_frames(kRate / 10)), SIZE_MAX);
}

TEST_F(SessionTest, StopEndsEarlierSessionsOnlyAndAtOnce) {
    auto loud = analysed("loud", std::vector<int16_t>(5 * kRate, 1000), 1);
    auto quiet = analysed("quiet", std::vector<int16_t>(5 * kRate, 100), 1);
    play(request(loud, "before-stop"));
    auto s = wait_until([](const auto& s) { return !s.empty() && s.back() == 1000; });
    stop_all_audio();
    play(request(quiet, "after-stop"));  // arrives after the stop: plays on
    s = wait_until([](const auto& s) { return !s.empty() && s.back() == 100; });
    ASSERT_EQ(s.back(), 100);
    // The stop and the new voice take the same buffer: no frame of both, none of neither.
    const size_t last_loud = [&] {
        size_t f = s.size() / 2;
        while (f-- > 0 && s[2 * f] != 1000) {
        }
        return f;
    }();
    EXPECT_NE(last_loud, SIZE_MAX);
    EXPECT_EQ(frames_at(s, 1100), 0u);  // the new voice starts no earlier than the stop
    for (auto until = Clock::now() + 2s; running_sessions() != 1 && Clock::now() < until;)
        std::this_thread::sleep_for(2ms);
    EXPECT_EQ(running_sessions(), 1u);
}

TEST_F(SessionTest, SettingsReachOnlyTheNewestSessionOfAnId) {
    auto file = analysed("level", std::vector<int16_t>(3 * kRate, 10000), 1);
    auto first = request(file, "cue");
    first.duration_secs = 0.8;
    play(first);
    auto second = request(file, "cue");
    second.settings.volume = 0.5f;
    play(second);
    auto last_is = [](int16_t v) { return [v](const auto& s) { return !s.empty() && s.back() == v; }; };
    EXPECT_EQ(wait_until(last_is(15000)).back(), 15000);

    UpdateAudioSettingsRequest mute{"cue", {}};
    mute.settings.volume = 0.0f;
    EXPECT_FALSE(update_audio_settings(mute).failed());
    // The first plays on with its own settings.
    EXPECT_EQ(wait_until(last_is(10000)).back(), 10000);

    // When the first ends it leaves the second's entry alone.
    EXPECT_EQ(wait_until(last_is(0)).back(), 0);
    for (auto until = Clock::now() + 2s; running_sessions() != 1 && Clock::now() < until;)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(find_live_session("cue"));
    UpdateAudioSettingsRequest louder{"cue", {}};
    louder.settings.volume = 0.5f;
    update_audio_settings(louder);
    EXPECT_EQ(wait_until(last_is(5000)).back(), 5000);

    // An unknown session is no error and changes nothing.
    EXPECT_FALSE(update_audio_settings({"no-such-cue", {}}).failed());
}

TEST_F(SessionTest, AnUpdateRightAfterPlayApplies) {
    // Sent in the same turn of the main thread as the play.
    auto file = analysed("early", std::vector<int16_t>(kRate, 10000), 1);
    play(request(file, "cue-early"));
    UpdateAudioSettingsRequest silence{"cue-early", {}};
    silence.settings.volume = 0.0f;
    update_audio_settings(silence);
    ASSERT_TRUE(wait_for_sessions(5s));
    auto s = output_samples();
    ASSERT_FALSE(s.empty());
    EXPECT_EQ(first_sound(s), SIZE_MAX);
}

TEST_F(SessionTest, AStopWithAFadeFadesThenEndsAndSparesLaterCues) {
    auto fading = analysed("fading", std::vector<int16_t>(5 * kRate, 10000), 1);
    auto later = analysed("later", std::vector<int16_t>(5 * kRate, 1000), 1);
    play(request(fading, "fades"));
    wait_until([](const auto& s) { return !s.empty() && s.back() == 10000; });
    stop_all_audio(0.3);
    play(request(later, "starts-during-the-fade"));
    for (auto until = Clock::now() + 3s; running_sessions() != 1 && Clock::now() < until;)
        std::this_thread::sleep_for(5ms);
    EXPECT_EQ(running_sessions(), 1u);
    // The fade took its time exactly, from full to silence, while the later
    // cue played on: frames of the fade are those neither silent, nor full,
    // nor the later cue alone.
    auto s = wait_until([](const auto& s) { return !s.empty() && s.back() == 1000; });
    size_t fading_frames = 0;
    for (size_t f = 0; f < s.size() / 2; ++f) {
        const int v = s[2 * f];
        fading_frames += v > 0 && v < 11000 && v != 1000 && v != 10000;
    }
    EXPECT_NEAR(double(fading_frames), 0.3 * kRate, 2) << "the stop fade is not 0.3 s long";
    EXPECT_EQ(s.back(), 1000) << "a cue started after the stop was faded too";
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
    EXPECT_EQ(first_sound(output_samples()), SIZE_MAX);
    EXPECT_FALSE(find_live_session("s"));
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

// ---- One output, one clock --------------------------------------------------

TEST_F(SessionTest, AllSessionsShareOneStream) {
    auto file = analysed("hum", std::vector<int16_t>(2 * kRate, 10), 1);
    for (int i = 0; i < 8; ++i) play(request(file, "cue-" + std::to_string(i)));
    EXPECT_EQ(wait_until([](const auto& s) { return !s.empty() && s.back() == 80; }).back(), 80);
    EXPECT_EQ(capture_->open_streams(), 1u);
    EXPECT_EQ(capture_->captures().size(), 1u);
}

TEST_F(SessionTest, StartsByTwoCommandsForOneTimeLandOnItsFrame) {
    auto a = analysed("a", std::vector<int16_t>(kRate / 2, 1000), 1);
    auto b = analysed("b", std::vector<int16_t>(kRate / 2, 100), 1);
    const double at = output_time() + 0.2;
    auto ra = request(a, "cue-a");
    ra.start_time = at;
    auto first = play(ra);
    std::this_thread::sleep_for(30ms);  // a later command, several buffers on
    auto rb = request(b, "cue-b");
    rb.start_time = at;
    auto second = play(rb);
    const size_t frame = size_t(std::llround(at * kRate));
    for (const auto* answer : {&first, &second}) {
        ASSERT_TRUE(answer->value().is_object()) << answer->value().dump();
        EXPECT_DOUBLE_EQ(answer->value()["scheduledTime"].get<double>(), double(frame) / kRate);
        EXPECT_EQ(answer->value()["lateSecs"], 0.0);
    }
    ASSERT_TRUE(wait_for_sessions(5s));
    auto s = output_samples();
    EXPECT_EQ(first_sound(s), frame);
    EXPECT_EQ(s[2 * frame], 1100);
    EXPECT_EQ(s[2 * (frame - 1)], 0);
    EXPECT_EQ(frames_at(s, 1100), kRate / 2);  // together from the first frame to the last
}

TEST_F(SessionTest, WithAStartTimeTheDurationCountsFromIt) {
    auto file = analysed("long", std::vector<int16_t>(2 * kRate, 500), 1);
    const double at = output_time() + 0.3;
    auto r = request(file, "cue", 0.0, 0.1);
    r.start_time = at;
    play(r);
    ASSERT_TRUE(wait_for_sessions(5s));
    auto s = output_samples();
    EXPECT_EQ(first_sound(s), size_t(std::llround(at * kRate)));
    EXPECT_EQ(frames_at(s, 500), size_t(0.1 * kRate));
}

TEST_F(SessionTest, AStartTimeInThePastStartsAtOnceAndSaysHowLate) {
    auto file = analysed("numbered", numbered_frames(2 * kRate), 2);
    output_time();  // opens the output
    wait_for_frames(kRate / 2);
    const double now = output_time();
    auto r = request(file, "late");
    r.start_time = now - 0.25;
    auto answer = play(r);
    ASSERT_TRUE(answer.value().is_object());
    const double late = answer.value()["lateSecs"].get<double>();
    EXPECT_GE(late, 0.25);
    EXPECT_LT(late, 0.25 + 0.1);
    ASSERT_TRUE(wait_until([](const auto& s) { return first_sound(s) != SIZE_MAX; }).size());
    auto s = output_samples();
    // The late part is skipped: the file plays where its time says.
    const size_t onset = first_sound(s);
    EXPECT_EQ(size_t(s[2 * onset]), size_t(std::llround(late * kRate)));
    EXPECT_NEAR(double(onset) / kRate, answer.value()["scheduledTime"].get<double>() + late, 1e-9);
}

TEST_F(SessionTest, BadStartTimesAreRefusedAndStartNothing) {
    auto file = analysed("any", std::vector<int16_t>(kRate, 1000), 1);
    for (double bad : {-1.0, -1e-9, output_time() + 24 * 3600 + 1, std::nan("")}) {
        auto r = request(file, "bad");
        r.start_time = bad;
        auto answer = play_audio(*engine_, r, events_);
        ASSERT_TRUE(answer.failed()) << bad;
        EXPECT_EQ(answer.error(), kStartTimeText);
    }
    EXPECT_EQ(running_sessions(), 0u);
    EXPECT_FALSE(find_live_session("bad"));
    // A day ahead exactly is still a time.
    auto r = request(file, "far");
    r.start_time = output_time() + 24 * 3600 - 1;
    EXPECT_FALSE(play_audio(*engine_, r, events_).failed());
}

TEST_F(SessionTest, AStopAtATimeIsSilentFromThatFrameOn) {
    auto file = analysed("long", std::vector<int16_t>(5 * kRate, 2000), 1);
    auto later = analysed("later", std::vector<int16_t>(5 * kRate, 30), 1);
    const double start = output_time() + 0.1;
    auto r = request(file, "cue");
    r.start_time = start;
    play(r);
    const double stop_at = start + 0.3;
    stop_all_audio(0, stop_at);
    // Started after the stop was sent: not touched, although it plays across its time.
    auto after = request(later, "after");
    after.start_time = start;
    play(after);
    const size_t start_frame = size_t(std::llround(start * kRate)), stop_frame = size_t(std::llround(stop_at * kRate));
    auto s = wait_for_frames(stop_frame + kRate / 10);
    EXPECT_EQ(s[2 * start_frame], 2030);
    EXPECT_EQ(s[2 * (stop_frame - 1)], 2030);
    for (size_t f = stop_frame; f < s.size() / 2; ++f) ASSERT_EQ(s[2 * f], 30) << f;

    // With a fade: it begins at the frame and falls to silence over the fade.
    stop_all_audio(0);
    ASSERT_TRUE(wait_for_sessions(2s));
    const double again = output_time() + 0.1;
    r.start_time = again;
    play(r);
    stop_all_audio(0.1, again + 0.2);
    ASSERT_TRUE(wait_for_sessions(3s));
    s = output_samples();
    const size_t fade_from = size_t(std::llround((again + 0.2) * kRate));
    EXPECT_EQ(s[2 * (fade_from - 1)], 2000);
    EXPECT_EQ(s[2 * fade_from], 2000);  // the fade's first frame is at full level
    EXPECT_NEAR(s[2 * (fade_from + kRate / 20)], 1000, 30);  // linear: half way down
    for (size_t f = fade_from + kRate / 10; f < s.size() / 2; ++f) ASSERT_EQ(s[2 * f], 0) << f;
}

TEST_F(SessionTest, MoreVoicesThanTheLimitAreRefusedAndTheOthersPlayOn) {
    auto file = analysed("one", std::vector<int16_t>(3 * kRate, 1), 1);
    for (size_t i = 0; i < kMaxVoicesPerOutput; ++i) play(request(file, "v" + std::to_string(i)));
    auto full = int16_t(kMaxVoicesPerOutput);
    EXPECT_EQ(wait_until([&](const auto& s) { return !s.empty() && s.back() == full; }).back(), full);
    auto answer = play_audio(*engine_, request(file, "one-too-many"), events_);
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), kTooManyVoicesText);
    EXPECT_FALSE(find_live_session("one-too-many"));
    EXPECT_EQ(running_sessions(), kMaxVoicesPerOutput);
    const size_t now = output_samples().size() / 2;
    auto s = wait_for_frames(now + kRate / 10);
    for (size_t f = now; f < now + kRate / 10; ++f) ASSERT_EQ(s[2 * f], full) << f;
}

// How voices add up on the output: each voice is made as before (volume,
// the pan law, its own clip to 16 bits), then the voices are summed and the
// sum clipped to 16 bits.
TEST_F(SessionTest, MixingArithmetic) {
    struct Voice {
        int16_t left, right;  // the file's frame (mono when right is absent)
        bool stereo;
        LiveAudioConfig settings;
    };
    auto vol = [](float v) { LiveAudioConfig c; c.volume = v; return c; };
    auto pan = [](float p, float v) { LiveAudioConfig c; c.pan = p; c.volume = v; return c; };
    struct Case {
        const char* name;
        std::vector<Voice> voices;
        int16_t left, right;
    } cases[] = {
        {"two voices add", {{1000, 0, false, {}}, {2000, 0, false, {}}}, 3000, 3000},
        {"the sum clips high", {{30000, 0, false, {}}, {10000, 0, false, {}}}, 32767, 32767},
        {"the sum clips low", {{-30000, 0, false, {}}, {-10000, 0, false, {}}}, -32768, -32768},
        {"opposites cancel", {{12345, -12345, true, {}}, {-12345, 12345, true, {}}}, 0, 0},
        {"a voice clips before the sum", {{20000, 0, false, vol(2.0f)}, {-10000, 0, false, {}}}, 22767, 22767},
        {"pan full left at half volume", {{10000, 10000, true, pan(-100, 0.5f)}}, 7071, 0},
        {"pan full right plus a mono voice", {{10000, 10000, true, pan(100, 1.0f)}, {-100, 0, false, {}}}, -100, 14042},
        {"a muted voice adds nothing", {{5000, 5000, true, [] { LiveAudioConfig c; c.is_enabled = false; return c; }()}, {7, 0, false, {}}}, 7, 7},
    };
    int n = 0;
    for (const auto& c : cases) {
        const double at = output_time() + 0.1;
        for (const auto& v : c.voices) {
            std::vector<int16_t> samples;
            for (unsigned f = 0; f < kRate / 10; ++f) {
                samples.push_back(v.left);
                if (v.stereo) samples.push_back(v.right);
            }
            auto r = request(analysed("v" + std::to_string(n++), samples, v.stereo ? 2 : 1), "mix");
            r.settings = v.settings;
            r.start_time = at;
            play(r);
        }
        ASSERT_TRUE(wait_for_sessions(3s)) << c.name;
        auto s = output_samples();
        const size_t f = size_t(std::llround(at * kRate)) + kRate / 20;
        EXPECT_EQ(s[2 * f], c.left) << c.name;
        EXPECT_EQ(s[2 * f + 1], c.right) << c.name;
    }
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
