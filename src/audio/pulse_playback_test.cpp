// End to end on a real sound server: a private PulseAudio with a null sink,
// the device found through discovery, play_audio on it, and what the sink's
// monitor received checked for level, pan, live volume, and stop.
#include <utility>

#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "audio/audio.h"
#include "audio/cache.h"
#include "audio/output.h"
#include "audio/engine.h"
#include "audio/sound_server.h"
#include "hardware/hardware.h"
#include "hardware/test_support/pulse_fixture.h"
#include "test_audio_files.h"
#include "test_support/pulse_capture.h"

namespace orb::audio {
namespace {

using namespace std::chrono_literals;
using namespace orb::audio::testing;
using Clock = std::chrono::steady_clock;

class PulsePlaybackTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        pulse_ = new orb::testing::PrivatePulse;
        if (pulse_->started()) pulse_->use_in_this_process();
        engine_ = new AudioEngine;
    }
    static void TearDownTestSuite() {
        delete engine_;
        engine_ = nullptr;
        delete pulse_;
        pulse_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pulse_->started()) << pulse_->error(); }

    // The id discovery gives the null sink.
    static std::string null_sink_id() {
        for (const auto& d : hardware::build_device_list(hardware::list_audio_host_devices(), {}))
            if (d.name == "OrbNull" && d.id.rfind("audio-out-", 0) == 0) return d.id;
        return {};
    }

    // Analyses `samples` as a file, plays it on the null sink with `fades`
    // while capturing, and waits for the session and the server's buffer.
    // Returns the capture and when the play was sent.
    static std::pair<std::unique_ptr<PulseCapture>, Clock::time_point> play_to_the_end(
        const std::string& name, const std::vector<int16_t>& samples, unsigned channels, unsigned rate,
        FadeRequest fades = {}) {
        auto path = scratch_dir() / name;
        write_wav(path, samples, channels, rate);
        return play_file_to_the_end(path, fades);
    }

    // The same for a file made some other way.
    static std::pair<std::unique_ptr<PulseCapture>, Clock::time_point> play_file_to_the_end(
        const std::filesystem::path& path, FadeRequest fades = {}) {
        const std::string device = null_sink_id();
        EXPECT_FALSE(device.empty()) << "discovery does not list the null sink";
        const std::string name = path.filename().string();
        EXPECT_TRUE(engine_->cache().analyze_and_wait(path.string(), {}).ok());
        auto capture = std::make_unique<PulseCapture>(pulse_->server(), "orb_null");
        EXPECT_TRUE(capture->wait_until_flowing(5s));
        bridge::EventChannel events;
        PlayAudioRequest play;
        play.device_id = device;
        play.file_path = path.string();
        play.session_id = "cue-" + name;
        play.fades = fades;
        const auto played = Clock::now();
        EXPECT_FALSE(play_audio(*engine_, play, events).failed());
        EXPECT_TRUE(engine_->wait_for_sessions(4s));
        std::this_thread::sleep_for(300ms);
        return {std::move(capture), played};
    }

    static orb::testing::PrivatePulse* pulse_;
    static AudioEngine* engine_;
};
orb::testing::PrivatePulse* PulsePlaybackTest::pulse_ = nullptr;
AudioEngine* PulsePlaybackTest::engine_ = nullptr;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The stereo capture from `from` on, without the gaps an underrun leaves on a
// loaded machine: runs of 1 ms or more of exact zeros on both channels,
// which a tone never has. What is left is the output's own clock.
std::vector<int16_t> without_gaps(const std::vector<int16_t>& s, size_t from) {
    const size_t gap = PulseCapture::kRate / 1000;
    std::vector<int16_t> out;
    size_t zeros = 0;
    for (size_t f = from; f < s.size() / 2; ++f) {
        const bool zero = s[2 * f] == 0 && s[2 * f + 1] == 0;
        zeros = zero ? zeros + 1 : 0;
        out.push_back(s[2 * f]);
        out.push_back(s[2 * f + 1]);
        if (zeros == gap) out.resize(out.size() - 2 * gap);
        else if (zeros > gap) out.resize(out.size() - 2);
    }
    return out;
}

TEST_F(PulsePlaybackTest, PlaysPansChangesVolumeAndStops) {
    const std::string device = null_sink_id();
    ASSERT_FALSE(device.empty()) << "discovery does not list the null sink";

    // 6 s of a 440 Hz tone at half scale on both channels.
    auto path = scratch_dir() / "tone.wav";
    write_wav(path, sine(6.0, 2, 48000, 440, 0.5), 2, 48000);
    ASSERT_TRUE(engine_->cache().analyze_and_wait(path.string(), {}).ok());

    PulseCapture capture(pulse_->server(), "orb_null");
    ASSERT_TRUE(capture.running());
    ASSERT_TRUE(capture.wait_until_flowing(5s));

    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = device;
    play.file_path = path.string();
    play.session_id = "cue-e2e";
    play.settings.pan = -100.0f;  // everything to the left, at sqrt(2) gain
    play.settings.volume = 0.5f;
    const auto played = Clock::now();
    ASSERT_FALSE(play_audio(*engine_, play, events).failed());

    std::this_thread::sleep_for(1500ms);
    UpdateAudioSettingsRequest quieter{"cue-e2e", play.settings};
    quieter.settings.volume = 0.25f;
    const auto updated = Clock::now();
    update_audio_settings(*engine_, quieter);

    // Long enough that a loaded machine's late wake-ups cannot push the stop
    // into the window measured below.
    std::this_thread::sleep_for(2500ms);
    const auto stopped = Clock::now();
    engine_->stop_all();
    ASSERT_TRUE(engine_->wait_for_sessions(3s));
    std::this_thread::sleep_for(500ms);

    const auto s = capture.samples();
    const size_t rate = PulseCapture::kRate;
    const size_t onset = first_frame_above(s, capture.frame_at(played - 50ms), 0.05);
    ASSERT_NE(onset, SIZE_MAX) << "nothing reached the sink";
    const double start_latency = seconds(capture.time_of(onset) - played);
    std::printf("start latency (capture clock): %.1f ms\n", start_latency * 1000);
    EXPECT_LT(start_latency, 0.5);

    // The file's tone, left only: 0.5 * 0.5 * sqrt(2) peak, so RMS 0.25.
    const size_t first_window = onset + rate / 5;
    EXPECT_NEAR(channel_rms(s, 0, first_window, first_window + rate), 0.25, 0.02);
    EXPECT_LT(channel_rms(s, 1, first_window, first_window + rate), 0.001);
    // Counted from zero crossings: a short underrun on a loaded machine costs a
    // few crossings, so this only tells the file's tone from any other.
    EXPECT_NEAR(channel_frequency(s, 0, first_window, first_window + rate, rate), 440, 12);

    // Half the volume from shortly after the update on.
    const size_t after_update = capture.frame_at(updated) + rate / 4;
    EXPECT_NEAR(channel_rms(s, 0, after_update, after_update + rate / 2), 0.125, 0.01);

    // Silence soon after the stop.
    const size_t after_stop = capture.frame_at(stopped) + rate / 5;
    ASSERT_LT(after_stop + rate / 4, s.size() / 2);
    EXPECT_LT(channel_rms(s, 0, after_stop, s.size() / 2), 0.001);
    const size_t last_sound = [&] {
        for (size_t f = s.size() / 2; f-- > onset;)
            if (std::abs(s[2 * f]) > 0.05 * 32768) return f;
        return onset;
    }();
    std::printf("stop latency (capture clock): %.1f ms\n", seconds(capture.time_of(last_sound) - stopped) * 1000);
}

// The server converts the file's rate and channels; a session that ends by
// itself is let out of the server's buffer, not cut short.
TEST_F(PulsePlaybackTest, AShortMonoFileAtItsOwnRatePlaysToItsEndOnBothChannels) {
    auto [capture_ptr, played] = play_to_the_end("mono-44100.wav", sine(0.4, 1, 44100, 1000, 0.5), 1, 44100);
    const PulseCapture& capture = *capture_ptr;
    const size_t rate = PulseCapture::kRate;
    const auto s = without_gaps(capture.samples(), capture.frame_at(played - 50ms));
    const size_t onset = first_frame_above(s, 0, 0.05);
    ASSERT_NE(onset, SIZE_MAX) << "nothing reached the sink";
    size_t last = onset;
    for (size_t f = onset; f < s.size() / 2; ++f)
        if (std::abs(s[2 * f]) > 0.05 * 32768) last = f;
    EXPECT_NEAR(double(last - onset) / rate, 0.4, 0.02) << "the session was not played to its end";
    const size_t from = onset + rate / 20, to = onset + rate * 7 / 20;
    for (unsigned channel : {0u, 1u}) {
        EXPECT_NEAR(channel_rms(s, channel, from, to), 0.5 / std::sqrt(2.0), 0.02) << "channel " << channel;
        EXPECT_NEAR(channel_frequency(s, channel, from, to, rate), 1000, 10) << "channel " << channel;
    }
}

// AAC in MP4, as phones and music shops hand it out, decoded through
// libavcodec and played like any other file: the tone at its level and pitch,
// for its length (the encoder's priming and padding are not played).
TEST_F(PulsePlaybackTest, AnM4aFilePlaysItsToneForItsLength) {
    auto wav = scratch_dir() / "m4a-source.wav";
    auto path = scratch_dir() / "tone.m4a";
    write_wav(wav, sine(0.8, 2, 44100, 1000, 0.5), 2, 44100);
    ASSERT_TRUE(ffmpeg("-i " + wav.string() + " -c:a aac -b:a 192k " + path.string()));
    auto [capture, played] = play_file_to_the_end(path);

    // An underrun on a loaded machine leaves a gap in the capture; taken out,
    // the length is the file's.
    const auto s = without_gaps(capture->samples(), capture->frame_at(played - 50ms));
    const size_t rate = PulseCapture::kRate;
    const size_t onset = first_frame_above(s, 0, 0.05);
    ASSERT_NE(onset, SIZE_MAX) << "nothing reached the sink";
    size_t last = onset;
    for (size_t f = onset; f < s.size() / 2; ++f)
        if (std::abs(s[2 * f]) > 0.05 * 32768) last = f;
    EXPECT_NEAR(double(last - onset) / rate, 0.8, 0.03);
    const size_t from = onset + rate / 10, to = onset + rate * 6 / 10;
    for (unsigned channel : {0u, 1u}) {
        EXPECT_NEAR(channel_rms(s, channel, from, to), 0.5 / std::sqrt(2.0), 0.03) << "channel " << channel;
        EXPECT_NEAR(channel_frequency(s, channel, from, to, rate), 1000, 12) << "channel " << channel;
    }
}

// A sound server that restarts mid-show: the output opens again on it and
// the voice carries on. One that stays away ends its sessions instead of
// leaving them waiting for a stream that never pulls again.
TEST_F(PulsePlaybackTest, VoicesCarryOnWhenTheServerRestartsAndEndWhenItStaysAway) {
    orb::testing::PrivatePulse doomed(std::vector<orb::testing::PulseSink>{{"orb_doomed", "OrbDoomed"}});
    ASSERT_TRUE(doomed.started()) << doomed.error();
    doomed.use_in_this_process();
    std::string device;
    for (const auto& d : hardware::build_device_list(hardware::list_audio_host_devices(), {}))
        if (d.name == "OrbDoomed" && d.id.rfind("audio-out-", 0) == 0) device = d.id;
    ASSERT_FALSE(device.empty());
    AudioEngine engine;  // its own outputs: the suite's engine keeps the suite's server

    auto path = scratch_dir() / "long.wav";
    write_wav(path, sine(30.0, 2, 48000, 440, 0.5), 2, 48000);
    ASSERT_TRUE(engine.cache().analyze_and_wait(path.string(), {}).ok());
    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = device;
    play.file_path = path.string();
    play.session_id = "cue-restart";
    ASSERT_FALSE(play_audio(engine, play, events).failed());
    ASSERT_EQ(engine.running_sessions(), 1u);

    ASSERT_TRUE(doomed.restart());
    PulseCapture capture(doomed.server(), "orb_doomed");
    ASSERT_TRUE(capture.wait_until_flowing(5s));
    const auto heard = [&] { return first_frame_above(capture.samples(), 0, 0.1) != SIZE_MAX; };
    for (auto until = Clock::now() + 5s; !heard() && Clock::now() < until;) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(heard()) << "the voice did not come back with the server";
    EXPECT_EQ(engine.running_sessions(), 1u);

    doomed.stop();
    EXPECT_TRUE(engine.wait_for_sessions(10s)) << "the session outlived its server";
}

// Two cues started by two commands for one time on the output's clock reach
// the device on the same sample: the same noise, one on the left and one on
// the right, correlate best at a lag of 0.
TEST_F(PulsePlaybackTest, TwoCuesForOneStartTimeStartOnTheSameSample) {
    const std::string device = null_sink_id();
    ASSERT_FALSE(device.empty());
    std::vector<int16_t> left(48000 / 2 * 2), right(left.size());
    uint32_t seed = 12345;
    for (size_t f = 0; f < left.size() / 2; ++f) {
        seed = seed * 1664525u + 1013904223u;
        const int16_t v = int16_t(int32_t(seed >> 16) - 32768) / 3;
        left[2 * f] = v;
        right[2 * f + 1] = v;
    }
    auto left_path = scratch_dir() / "noise-left.wav", right_path = scratch_dir() / "noise-right.wav";
    write_wav(left_path, left, 2, 48000);
    write_wav(right_path, right, 2, 48000);
    ASSERT_TRUE(engine_->cache().analyze_and_wait(left_path.string(), {}).ok());
    ASSERT_TRUE(engine_->cache().analyze_and_wait(right_path.string(), {}).ok());
    PulseCapture capture(pulse_->server(), "orb_null");
    ASSERT_TRUE(capture.wait_until_flowing(5s));

    auto output = engine_->output(device);
    ASSERT_TRUE(output.ok()) << output.error();
    const double at = output->time_secs + 0.3;
    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = device;
    play.start_time = at;
    play.file_path = left_path.string();
    play.session_id = "cue-left";
    auto first = play_audio(*engine_, play, events);
    std::this_thread::sleep_for(20ms);  // a separate command, buffers later
    play.file_path = right_path.string();
    play.session_id = "cue-right";
    auto second = play_audio(*engine_, play, events);
    ASSERT_FALSE(first.failed() || second.failed());
    EXPECT_EQ(first.value()["lateSecs"], 0.0);
    EXPECT_EQ(second.value()["lateSecs"], 0.0);
    ASSERT_TRUE(engine_->wait_for_sessions(4s));
    std::this_thread::sleep_for(200ms);

    const auto s = capture.samples();
    const size_t onset = first_frame_above(s, 0, 0.05);
    ASSERT_NE(onset, SIZE_MAX) << "nothing reached the sink";
    // Cross-correlation of left against right over the first 100 ms, lags of ±10 ms.
    const long window = 4800, max_lag = 480;
    long best_lag = 0;
    double best = -1;
    for (long lag = -max_lag; lag <= max_lag; ++lag) {
        double sum = 0;
        for (long i = 0; i < window; ++i) {
            const long l = long(onset) + i, r = l + lag;
            if (r < 0 || size_t(r) >= s.size() / 2) continue;
            sum += double(s[2 * l]) * double(s[2 * r + 1]);
        }
        if (sum > best) best = sum, best_lag = lag;
    }
    std::printf("onset lag between the two cues: %ld samples\n", best_lag);
    EXPECT_EQ(best_lag, 0);
    EXPECT_GT(best, 0);
}

// A stop at a time on the output's clock, as the sound server plays it: the
// tone sounds to the frame before and is silent from that frame on.
TEST_F(PulsePlaybackTest, AStopAtAFrameIsSilentFromThatFrameOn) {
    const std::string device = null_sink_id();
    ASSERT_FALSE(device.empty());
    auto path = scratch_dir() / "stopped.wav";
    write_wav(path, sine(3.0, 2, 48000, 1000, 0.5), 2, 48000);
    ASSERT_TRUE(engine_->cache().analyze_and_wait(path.string(), {}).ok());
    PulseCapture capture(pulse_->server(), "orb_null");
    ASSERT_TRUE(capture.wait_until_flowing(5s));
    auto output = engine_->output(device);
    ASSERT_TRUE(output.ok());
    const double at = output->time_secs + 0.3;
    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = device;
    play.file_path = path.string();
    play.session_id = "cue-stopped";
    play.start_time = at;
    ASSERT_FALSE(play_audio(*engine_, play, events).failed());
    StopAllAudioRequest stop;
    stop.start_time = at + 0.5;
    stop_all_audio(*engine_, stop);
    ASSERT_TRUE(engine_->wait_for_sessions(4s));
    std::this_thread::sleep_for(200ms);

    const auto raw = capture.samples();
    const size_t onset = first_frame_above(raw, 0, 0.01);
    ASSERT_NE(onset, SIZE_MAX);
    ASSERT_GT(onset, 0u);
    // The tone's first sample is sin 0 = 0; its second is already above the
    // level. From there on, on the output's own clock (gaps taken out).
    const auto s = without_gaps(raw, onset - 1);
    const size_t start = 0;
    size_t last = start;
    for (size_t f = start; f < s.size() / 2; ++f)
        if (s[2 * f] != 0 || s[2 * f + 1] != 0) last = f;
    std::printf("the stop fell silent %ld frames from where it was asked\n", long(last + 1) - long(start + 24000));
    // Silent from the stop's frame on; the frame before it still sounds.
    EXPECT_LE(last, start + 23999);
    EXPECT_GE(last, start + 23997);
    EXPECT_NEAR(channel_rms(s, 0, start + 23000, start + 23952), 0.5 / std::sqrt(2.0), 0.02);
}

// A fade-out as the sound server plays it: full level before it, half way
// down in its middle, silence where the cue ends.
TEST_F(PulsePlaybackTest, AFadeOutReachesSilenceAtTheCuesEnd) {
    FadeRequest fades;
    fades.out_secs = 1.0;  // linear, over the file's second half
    auto [capture_ptr, played] = play_to_the_end("fade-out.wav", sine(2.0, 2, 48000, 440, 0.5), 2, 48000, fades);
    const PulseCapture& capture = *capture_ptr;
    const auto s = capture.samples();
    const size_t rate = PulseCapture::kRate;
    const size_t onset = first_frame_above(s, capture.frame_at(played - 50ms), 0.05);
    ASSERT_NE(onset, SIZE_MAX) << "nothing reached the sink";
    // The left channel on the file's own clock: an underrun on a loaded
    // machine leaves runs of exact zeros in the capture, which a tone never
    // has, so runs of 1 ms or more are taken out.
    std::vector<int16_t> content;
    for (size_t f = onset, zeros = 0; f < s.size() / 2; ++f) {
        const bool zero = s[2 * f] == 0 && s[2 * f + 1] == 0;
        zeros = zero ? zeros + 1 : 0;
        content.push_back(s[2 * f]);
        if (zeros == rate / 1000) content.resize(content.size() - zeros);
        else if (zeros > rate / 1000) content.pop_back();
    }
    auto rms = [&](double from, double to) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = size_t(from * rate); i < std::min(content.size(), size_t(to * rate)); ++i, ++n)
            sum += double(content[i]) * content[i];
        return std::sqrt(sum / double(std::max<size_t>(n, 1))) / 32768.0;
    };
    const double full = 0.5 / std::sqrt(2.0);
    EXPECT_NEAR(rms(0.2, 0.9), full, 0.02);
    EXPECT_NEAR(rms(1.45, 1.55), full * 0.5, 0.02);  // linear: half way down
    // The level falls below 1 % of full scale when the gain passes 0.02,
    // 20 ms before the cue's end, and nothing sounds after it.
    size_t last = 0;
    for (size_t i = 0; i < content.size(); ++i)
        if (std::abs(content[i]) > 0.01 * 32768) last = i;
    const double silent_after = double(last) / double(rate);
    std::printf("fade-out fell silent %.1f ms into the file (expected 1980)\n", silent_after * 1000);
    EXPECT_NEAR(silent_after, 1.98, 0.02);  // an underrun may also drop a few ms
    EXPECT_LT(rms(silent_after + 0.03, silent_after + 0.3), 1e-4);
}

TEST_F(PulsePlaybackTest, AnUnknownDeviceWritesItsLineAndPlaysNothing) {
    auto path = scratch_dir() / "short.wav";
    write_wav(path, sine(0.5, 2, 48000, 440, 0.5), 2, 48000);
    ASSERT_TRUE(engine_->cache().analyze_and_wait(path.string(), {}));
    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = "audio-out-99";
    play.file_path = path.string();
    play.session_id = "nowhere";
    ::testing::internal::CaptureStderr();
    ASSERT_FALSE(play_audio(*engine_, play, events).failed());
    ASSERT_TRUE(engine_->wait_for_sessions(3s));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Audio device not found\n");
}

// A stream starved while it plays counts an underrun; a stream that plays
// its file out and drains does not (its buffer running dry at the end is
// the end, not a fault). The status command reports the count.
TEST_F(PulsePlaybackTest, UnderrunsCountAStarvedStreamNotItsEnd) {
    const std::string device = null_sink_id();
    ASSERT_FALSE(device.empty());
    auto path = scratch_dir() / "starved.wav";
    write_wav(path, sine(2.0, 2, 48000, 440, 0.5), 2, 48000);
    ASSERT_TRUE(engine_->cache().analyze_and_wait(path.string(), {}).ok());
    auto underruns = [] { return get_audio_status(*engine_).value()["underruns"].get<uint64_t>(); };
    bridge::EventChannel events;
    PlayAudioRequest play;
    play.device_id = device;
    play.file_path = path.string();
    play.session_id = "cue-starved";

    // Played out undisturbed: no underrun at its end (the machine may still
    // starve it on the way, so a few tries).
    bool clean = false;
    for (int attempt = 0; attempt < 3 && !clean; ++attempt) {
        const uint64_t before = underruns();
        ASSERT_FALSE(play_audio(*engine_, play, events).failed());
        ASSERT_TRUE(engine_->wait_for_sessions(6s));
        std::this_thread::sleep_for(200ms);
        clean = underruns() == before;
    }
    EXPECT_TRUE(clean) << "a file played to its end counted an underrun";

    // A new buffer size reopens the output, here on the connection the
    // process holds now (an earlier test pointed the process at another
    // server and back).
    engine_->set_buffer_ms(kDefaultBufferMs + 10);
    EXPECT_EQ(get_audio_status(*engine_).value()["bufferMs"], kDefaultBufferMs + 10);

    // Holding the connection's lock keeps our side from refilling its buffer
    // for a second: the server plays silence, and says so once we let go.
    PulseCapture capture(pulse_->server(), "orb_null");
    ASSERT_TRUE(capture.wait_until_flowing(5s));
    const uint64_t before = underruns();
    ASSERT_FALSE(play_audio(*engine_, play, events).failed());
    // Only once the sink plays it: on a busy machine the stream may take a while to open.
    const auto heard = [&] { return first_frame_above(capture.samples(), 0, 0.1) != SIZE_MAX; };
    for (auto until = Clock::now() + 5s; !heard() && Clock::now() < until;) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(heard());
    auto server = SoundServer::get();
    ASSERT_TRUE(server);
    pa_threaded_mainloop_lock(server->mainloop());
    std::this_thread::sleep_for(1000ms);
    pa_threaded_mainloop_unlock(server->mainloop());
    ASSERT_TRUE(engine_->wait_for_sessions(6s));
    EXPECT_GE(underruns(), before + 1);
    auto status = get_audio_status(*engine_).value();
    EXPECT_EQ(status["sessions"], 0u);
    // The output reports its clock and what the server measures.
    ASSERT_EQ(status["outputs"].size(), 1u);
    EXPECT_EQ(status["outputs"][0]["deviceId"], device);
    EXPECT_EQ(status["outputs"][0]["rate"], 48000u);
    EXPECT_TRUE(status["outputs"][0]["streaming"].get<bool>());
    EXPECT_GT(status["outputs"][0]["time"].get<double>(), 1.0);
    ASSERT_TRUE(status["outputs"][0]["latencyMs"].is_number());
    EXPECT_GT(status["outputs"][0]["latencyMs"].get<double>(), 0.0);
    EXPECT_LT(status["outputs"][0]["latencyMs"].get<double>(), 500.0);
    engine_->set_buffer_ms(kDefaultBufferMs);
}

}  // namespace
}  // namespace orb::audio
