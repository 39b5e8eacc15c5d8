// Analysis into the decoded-audio cache: decoding by content, the waveform,
// progress events, cache answers and the error texts.
#include <utility>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <atomic>
#include <optional>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <sndfile.h>

#include "audio/audio.h"
#include "audio/cache.h"
#include "audio/libav_reader.h"
#include "audio/vorbis_reader.h"
#include "test_audio_files.h"

namespace orb::audio {
namespace {

using namespace orb::audio::testing;
using bridge::Answer;
using bridge::Json;
namespace fs = std::filesystem;

struct Event {
    std::string name;
    std::string payload;  // JSON text as emitted
};

class AnalysisTest : public ::testing::Test {
protected:
    AnalysisTest() {
        events_.add_sink([this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex_);
            seen_.push_back({name, payload});
        });
    }

    Answer analyze(const std::string& id, const fs::path& path) {
        boost::asio::io_context io;
        std::optional<Answer> answer;
        // The request is made outside the coroutine, as the dispatcher does.
        auto started = analyze_audio_file(engine_, AnalyzeAudioRequest{id, path.string()}, events_);
        boost::asio::co_spawn(io, std::move(started), [&](std::exception_ptr, Answer a) { answer = std::move(a); });
        io.run();
        return answer.value_or(Answer::fail("no answer"));
    }

    // The progress values reported for `id`, in order.
    std::vector<double> progress_of(const std::string& id) {
        std::lock_guard lock(mutex_);
        std::vector<double> out;
        for (const auto& e : seen_) {
            EXPECT_EQ(e.name, "audio-progress");
            Json p = Json::parse(e.payload);
            if (p["id"] == id) out.push_back(p["progress"].get<double>());
        }
        return out;
    }

    static fs::path file(const std::string& name) { return scratch_dir() / name; }

    bridge::EventChannel events_;
    AudioEngine engine_;
    std::mutex mutex_;
    std::vector<Event> seen_;
};

TEST_F(AnalysisTest, TwoSecondStereoWavGives500BinsOfItsPeaks) {
    // Every 5 ms chunk (441 samples) gets its own peak, so the bins show
    // which chunk each one took: 400 peaks spread over 500 bins.
    const unsigned rate = 44100, channels = 2;
    std::vector<int16_t> samples(size_t(2 * rate) * channels, 0);
    for (size_t chunk = 0; chunk < 400; ++chunk) samples[chunk * 441 + 17] = int16_t(chunk * 80);
    write_wav(file("two.wav"), samples, channels, rate);

    Answer a = analyze("two", file("two.wav"));
    ASSERT_FALSE(a.failed()) << a.error();
    EXPECT_EQ(a.value()["duration_secs"].get<double>(), 2.0);
    const auto& bins = a.value()["waveform"];
    ASSERT_EQ(bins.size(), 500u);
    for (size_t i = 0; i < 500; ++i) {
        size_t chunk = size_t(0.8 * double(i));
        ASSERT_FLOAT_EQ(bins[i].get<float>(), float(chunk * 80) / 32768.0f) << "bin " << i;
    }
}

TEST_F(AnalysisTest, NegativeFullScaleIsExactlyOne) {
    std::vector<int16_t> samples(44100, 1000);
    samples[100] = -32768;
    write_wav(file("neg.wav"), samples, 1, 44100);
    Answer a = analyze("neg", file("neg.wav"));
    ASSERT_FALSE(a.failed()) << a.error();
    EXPECT_EQ(a.value()["waveform"][0].get<double>(), 1.0);
    // The value is written as the float's shortest text.
    EXPECT_NE(a.value()["waveform"].dump().find("0.030517578"), std::string::npos);
}

TEST_F(AnalysisTest, ProgressRisesInWholePercentsAndEndsWith100) {
    write_wav(file("long.wav"), sine(30.0, 2, 22050, 440, 0.5), 2, 22050);
    Answer a = analyze("long", file("long.wav"));
    ASSERT_FALSE(a.failed()) << a.error();
    auto p = progress_of("long");
    ASSERT_GE(p.size(), 2u);
    EXPECT_LE(p.size(), 99u);
    EXPECT_EQ(p.back(), 100.0);
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        EXPECT_EQ(p[i], std::trunc(p[i]));
        EXPECT_GE(p[i], 1.0);
        EXPECT_LE(p[i], 98.0);
        if (i > 0) {
            EXPECT_GT(p[i], p[i - 1]);
        }
    }
    // The event's fields in their documented order.
    std::lock_guard lock(mutex_);
    EXPECT_EQ(seen_.back().payload, R"({"id":"long","progress":100.0})");
}

TEST_F(AnalysisTest, SecondAnalysisAnswersFromTheCacheWithoutTheFile) {
    write_wav(file("again.wav"), sine(1.5, 2, 48000, 1000, 0.25), 2, 48000);
    Answer first = analyze("a1", file("again.wav"));
    ASSERT_FALSE(first.failed()) << first.error();
    fs::remove(file("again.wav"));

    Answer second = analyze("a2", file("again.wav"));
    ASSERT_FALSE(second.failed()) << second.error();
    EXPECT_EQ(second.value(), first.value());
    EXPECT_EQ(progress_of("a2"), std::vector<double>{100.0});

    auto cached = engine_.cache().get(file("again.wav"));
    ASSERT_TRUE(cached.ok());
    EXPECT_EQ(cached.value()->samples.size(), size_t(1.5 * 48000) * 2);
    // The key is the path exactly as given.
    auto other = engine_.cache().get(file("./again.wav"));
    ASSERT_FALSE(other.ok());
    EXPECT_EQ(other.error(), kAudioNotCachedText);
}

TEST_F(AnalysisTest, RequestsForOneFileShareOneDecode) {
    // The same file asked for 100 times at once: one decode, 100 equal
    // answers; only the request that started the decode sees its progress.
    write_wav(file("shared.wav"), sine(20.0, 2, 44100, 440, 0.5), 2, 44100);
    std::vector<std::optional<Answer>> answers(100);
    {
        std::vector<std::thread> callers;
        for (size_t i = 0; i < answers.size(); ++i)
            callers.emplace_back([&, i] { answers[i] = analyze("s" + std::to_string(i), file("shared.wav")); });
        for (auto& t : callers) t.join();
    }
    EXPECT_EQ(engine_.cache().decodes_started(), 1u);
    size_t with_steps = 0;
    for (size_t i = 0; i < answers.size(); ++i) {
        ASSERT_TRUE(answers[i] && !answers[i]->failed()) << i;
        EXPECT_EQ(answers[i]->value(), answers[0]->value()) << i;
        auto p = progress_of("s" + std::to_string(i));
        ASSERT_FALSE(p.empty()) << i;
        EXPECT_EQ(p.back(), 100.0) << i;
        if (p.size() > 1) ++with_steps;
    }
    EXPECT_LE(with_steps, 1u);
}

TEST_F(AnalysisTest, CachedFilesAreServedWhileAnotherDecodes) {
    // One decode thread, busy with a long file: a cached file still answers
    // at once, and a session's look-up of it does not wait either.
    std::atomic<bool> big_done = false;  // outlives the engine, whose pool may still call back
    AudioEngine one_thread(AudioEngine::Options{nullptr, 1});
    write_wav(file("cached.wav"), sine(1.0, 2, 44100, 440, 0.5), 2, 44100);
    write_wav(file("big.wav"), sine(240.0, 2, 44100, 440, 0.5), 2, 44100);
    ASSERT_TRUE(one_thread.cache().analyze_and_wait(file("cached.wav"), {}).ok());

    one_thread.cache().analyze(file("big.wav"), [](double) {}, [&](Result<AnalysedFile>) { big_done = true; });
    ASSERT_EQ(one_thread.cache().decodes_in_flight(), 1u);
    bool answered = false;
    one_thread.cache().analyze(file("cached.wav"), [](double) {}, [&](Result<AnalysedFile> o) {
        answered = o.ok();
    });
    EXPECT_TRUE(answered) << "a cached file waited for another file's decode";
    EXPECT_TRUE(one_thread.cache().get(file("cached.wav")).ok());
    EXPECT_FALSE(big_done) << "the long decode ended too soon to show anything";
    // The long file's own look-up waits for its decode, and finds it.
    EXPECT_TRUE(one_thread.cache().get(file("big.wav")).ok());
}

TEST_F(AnalysisTest, AnEngineClosedMidWarmUpStopsItsDecodes) {
    // Closing a project's window while its files decode: the engine goes,
    // the decode under way finishes, the waiting ones are dropped.
    write_wav(file("closing.wav"), sine(60.0, 2, 44100, 440, 0.5), 2, 44100);
    std::atomic<int> answered = 0;
    {
        AudioEngine engine(AudioEngine::Options{nullptr, 1});
        for (int i = 0; i < 5; ++i) {
            const fs::path copy = file("closing-" + std::to_string(i) + ".wav");
            fs::copy_file(file("closing.wav"), copy, fs::copy_options::overwrite_existing);
            engine.cache().analyze(copy.string(), {}, [&](Result<AnalysedFile>) { ++answered; });
        }
    }
    EXPECT_LE(answered, 1);
}

TEST_F(AnalysisTest, FilesDeletedOrReplacedWhileDecodingAreHandled) {
    // Removing or replacing a file under a running decode neither blocks nor
    // crashes: the decode finishes with what it opened, or fails and leaves
    // nothing behind, so that a later request decodes afresh.
    for (int round = 0; round < 3; ++round) {
        const fs::path path = file("vanishing" + std::to_string(round) + ".wav");
        write_wav(path, sine(30.0, 2, 44100, 440, 0.5), 2, 44100);
        std::optional<Result<AnalysedFile>> outcome;
        std::thread decode([&] { outcome = engine_.cache().analyze_and_wait(path.string(), {}); });
        std::this_thread::sleep_for(std::chrono::milliseconds(5 * round));
        if (round == 2) {
            write_wav(path.string() + ".new", sine(1.0, 1, 8000, 440, 0.5), 1, 8000);
            fs::rename(path.string() + ".new", path);
        } else {
            fs::remove(path);
        }
        decode.join();
        ASSERT_TRUE(outcome.has_value());
        if (*outcome) {
            EXPECT_GT((*outcome)->audio->samples.size(), 0u);
        } else {
            EXPECT_FALSE(engine_.cache().get(path.string()).ok());
        }
        EXPECT_EQ(engine_.cache().decodes_in_flight(), 0u);
    }
}

TEST_F(AnalysisTest, EmptyAudioGivesZeroDurationAnd500ZeroBins) {
    write_wav(file("empty.wav"), {}, 2, 44100);
    Answer a = analyze("empty", file("empty.wav"));
    ASSERT_FALSE(a.failed()) << a.error();
    EXPECT_EQ(a.value()["duration_secs"].get<double>(), 0.0);
    EXPECT_EQ(a.value()["waveform"], Json(std::vector<double>(500, 0.0)));
}

TEST_F(AnalysisTest, ErrorsAnswerTheirTextAndSendNoEvent) {
    std::ofstream(file("notes.wav")) << "these are not the samples you are looking for\n";
    std::ofstream(file("zero.mp3")).close();
    std::ofstream(file("m4a-ish.m4a"), std::ios::binary) << std::string("\0\0\0\x20" "ftypM4A ", 12) << std::string(500, 'x');
    struct Case {
        fs::path path;
        std::string error;
    } cases[] = {
        {file("missing.wav"), "No such file or directory"},
        {file("notes.wav"), kUnrecognizedFormatText},
        // Looks like an MP4 to the container probe, holds nothing readable.
        {file("m4a-ish.m4a"), kDamagedFileText},
        {scratch_dir(), "Is a directory"},
    };
    for (const auto& c : cases) {
        Answer a = analyze("bad", c.path);
        ASSERT_TRUE(a.failed()) << c.path;
        EXPECT_EQ(a.error(), c.error) << c.path;
    }
    // An empty file is refused too, whatever the decoder calls it.
    EXPECT_TRUE(analyze("bad", file("zero.mp3")).failed());
    EXPECT_TRUE(progress_of("bad").empty());
    for (const auto& c : cases)
        EXPECT_TRUE(!engine_.cache().get(c.path.string()).ok());
}

TEST_F(AnalysisTest, EachFormatIsDecodedByContentWhateverItsName) {
    // A 1 s, 44.1 kHz stereo tone at half scale, encoded by sox.
    write_wav(file("src.wav"), sine(1.0, 2, 44100, 1000, 0.5), 2, 44100);
    struct Case {
        const char* name;
        const char* sox_type;
        double duration_tolerance;
    } cases[] = {
        {"wav.wav", "wav", 0.0},
        {"flac.flac", "flac", 0.0},
        {"vorbis.ogg", "vorbis", 0.01},
        {"mp3.mp3", "mp3", 0.06},
        {"flac-named.mp3", "flac", 0.0},
        {"vorbis-named.wav", "vorbis", 0.01},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sox(file("src.wav").string() + " -t " + c.sox_type + " " + file(c.name).string()));
        Answer a = analyze(c.name, file(c.name));
        ASSERT_FALSE(a.failed()) << a.error();
        EXPECT_NEAR(a.value()["duration_secs"].get<double>(), 1.0, c.duration_tolerance + 1e-9);
        auto cached = engine_.cache().get(file(c.name)).value();
        EXPECT_EQ(cached->channels, 2);
        EXPECT_EQ(cached->sample_rate, 44100u);
        // The tone's level survives decoding (lossy codecs move it a little).
        float peak = 0;
        for (float v : a.value()["waveform"].get<std::vector<float>>()) peak = std::max(peak, v);
        EXPECT_NEAR(peak, 0.5, 0.05);
    }
}

TEST_F(AnalysisTest, AacAndMp4AudioAreDecodedWithTheLengthFfprobeReports) {
    // A 1.5 s tone at half scale, encoded by ffmpeg's own AAC encoder, which
    // puts 1024 priming frames in front and pads the last frame.
    write_wav(file("aac-src.wav"), sine(1.5, 2, 44100, 1000, 0.5), 2, 44100);
    write_wav(file("aac-src-mono48.wav"), sine(1.5, 1, 48000, 1000, 0.5), 1, 48000);
    struct Case {
        const char* name;
        const char* source;
        const char* args;      // output options for ffmpeg
        unsigned channels, rate;
        double tolerance_frames;  // against ffprobe's duration
    } cases[] = {
        // A raw ADTS stream states no length: ffprobe estimates one, and the
        // priming is decoded with the rest.
        {"adts.aac", "aac-src.wav", "-c:a aac -f adts", 2, 44100, 1024},
        {"music.m4a", "aac-src.wav", "-c:a aac -f ipod", 2, 44100, 0.5},
        {"audio-only.mp4", "aac-src-mono48.wav", "-c:a aac -f mp4", 1, 48000, 0.5},
        // By content, whatever the name says.
        {"m4a-named.wav", "aac-src.wav", "-c:a aac -f ipod", 2, 44100, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ffmpeg("-i " + file(c.source).string() + " " + c.args + " " + file(c.name).string()));
        const double probed = ffprobe_duration(file(c.name));
        ASSERT_GT(probed, 0);
        Answer a = analyze(c.name, file(c.name));
        ASSERT_FALSE(a.failed()) << a.error();
        const double duration = a.value()["duration_secs"].get<double>();
        EXPECT_NEAR(duration * c.rate, probed * c.rate, c.tolerance_frames);
        auto cached = engine_.cache().get(file(c.name)).value();
        EXPECT_EQ(cached->channels, c.channels);
        EXPECT_EQ(cached->sample_rate, c.rate);
        float peak = 0;
        for (float v : a.value()["waveform"].get<std::vector<float>>()) peak = std::max(peak, v);
        EXPECT_NEAR(peak, 0.5, 0.08);  // AAC rings a little at the tone's sudden start
        // The priming is gone from an MP4: the tone starts within a few ms.
        if (c.tolerance_frames < 1) {
            size_t first_loud = 0;
            while (first_loud < cached->samples.size() && std::abs(cached->samples[first_loud]) < 3000) ++first_loud;
            EXPECT_LT(double(first_loud / c.channels) / c.rate, 0.003);
        }
    }
    EXPECT_EQ(progress_of("music.m4a").back(), 100.0);
}

TEST_F(AnalysisTest, BrokenAacAndVideoOnlyMp4GiveClearErrors) {
    write_wav(file("cut-src.wav"), sine(2.0, 2, 44100, 440, 0.5), 2, 44100);
    ASSERT_TRUE(ffmpeg("-i " + file("cut-src.wav").string() + " -c:a aac " + file("whole.m4a").string()));
    ASSERT_TRUE(ffmpeg("-i " + file("cut-src.wav").string() + " -c:a aac -f adts " + file("whole.aac").string()));
    ASSERT_TRUE(ffmpeg("-f lavfi -i testsrc=duration=1:size=64x48:rate=10 -c:v mpeg4 " + file("picture.mp4").string()));
    // ffmpeg writes an MP4's index after its samples: half a file has none.
    for (const char* name : {"whole.m4a", "whole.aac"}) {
        fs::copy_file(file(name), file(std::string("half-") + name));
        fs::resize_file(file(std::string("half-") + name), fs::file_size(file(name)) / 2);
    }
    Answer half_mp4 = analyze("cut", file("half-whole.m4a"));
    ASSERT_TRUE(half_mp4.failed());
    EXPECT_EQ(half_mp4.error(), kDamagedFileText);
    Answer picture = analyze("cut", file("picture.mp4"));
    ASSERT_TRUE(picture.failed());
    EXPECT_EQ(picture.error(), kNoAudioStreamText);
    // A stream of frames keeps what came before the cut.
    Answer half_adts = analyze("half", file("half-whole.aac"));
    ASSERT_FALSE(half_adts.failed()) << half_adts.error();
    EXPECT_GT(half_adts.value()["duration_secs"].get<double>(), 0.7);
    EXPECT_LT(half_adts.value()["duration_secs"].get<double>(), 1.3);
    EXPECT_TRUE(progress_of("cut").empty());
    EXPECT_FALSE(engine_.cache().get(file("half-whole.m4a").string()).ok());
}

TEST_F(AnalysisTest, DamagedFilesGiveWhatWasDecodedOrAnError) {
    write_wav(file("whole.wav"), sine(2.0, 2, 44100, 440, 0.5), 2, 44100);
    ASSERT_TRUE(sox(file("whole.wav").string() + " " + file("whole.flac").string()));
    ASSERT_TRUE(sox(file("whole.wav").string() + " -t mp3 " + file("whole.mp3").string()));
    ASSERT_TRUE(sox(file("whole.wav").string() + " -t vorbis " + file("whole.ogg").string()));
    for (const char* name : {"whole.wav", "whole.flac", "whole.mp3", "whole.ogg"}) {
        SCOPED_TRACE(name);
        auto bytes = fs::file_size(file(name));
        // Cut in half.
        fs::copy_file(file(name), file(std::string("half-") + name));
        fs::resize_file(file(std::string("half-") + name), bytes / 2);
        Answer half = analyze("half", file(std::string("half-") + name));
        if (!half.failed()) {
            EXPECT_LT(half.value()["duration_secs"].get<double>(), 1.9);
        }
        // Bytes overwritten in the middle.
        fs::copy_file(file(name), file(std::string("garbled-") + name));
        {
            std::fstream f(file(std::string("garbled-") + name), std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(std::streamoff(bytes / 3));
            std::string noise(bytes / 4, '\0');
            for (size_t i = 0; i < noise.size(); ++i) noise[i] = char((i * 7919u) >> 3);
            f.write(noise.data(), std::streamsize(noise.size()));
        }
        Answer garbled = analyze("garbled", file(std::string("garbled-") + name));
        if (!garbled.failed()) {
            EXPECT_LE(garbled.value()["duration_secs"].get<double>(), 2.5);
        }
        // Only the header.
        fs::copy_file(file(name), file(std::string("head-") + name));
        fs::resize_file(file(std::string("head-") + name), std::min<uintmax_t>(bytes, 64));
        Answer head = analyze("head", file(std::string("head-") + name));
        if (!head.failed()) {
            EXPECT_LT(head.value()["duration_secs"].get<double>(), 0.1);
        }
    }
}

TEST_F(AnalysisTest, AHeaderClaimingHugeLengthDoesNotReserveIt) {
    // A WAV whose header says 2 GB of data but holds one second.
    write_wav(file("liar.wav"), sine(1.0, 2, 44100, 440, 0.5), 2, 44100);
    {
        std::fstream f(file("liar.wav"), std::ios::in | std::ios::out | std::ios::binary);
        const uint32_t huge = 0x7ffff000u;
        f.seekp(4);
        f.write(reinterpret_cast<const char*>(&huge), 4);  // RIFF size
        f.seekp(40);
        f.write(reinterpret_cast<const char*>(&huge), 4);  // data size
    }
    Answer a = analyze("liar", file("liar.wav"));
    ASSERT_FALSE(a.failed()) << a.error();
    EXPECT_NEAR(a.value()["duration_secs"].get<double>(), 1.0, 0.01);
    auto cached = engine_.cache().get(file("liar.wav")).value();
    EXPECT_EQ(cached->samples.capacity(), cached->samples.size());
}

// Vorbis decodes to floats that may pass full scale; they are clipped, and
// everything else is converted as the reference decoder's floats would be
// (times 32767, rounded to nearest), to within the decoders' own rounding.
TEST_F(AnalysisTest, VorbisPastFullScaleIsClippedNotWrapped) {
    // A full-scale square wave: its encoded form overshoots on every edge.
    std::vector<int16_t> square(size_t(44100) * 2);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 2 / 22) % 2 ? 32767 : -32768;
    write_wav(file("square.wav"), square, 2, 44100);
    const fs::path ogg = file("square.ogg");
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -i " + file("square.wav").string() +
                           " -c:a libvorbis -q:a 0 " + ogg.string())
                              .c_str()),
              0);
    ASSERT_FALSE(analyze("square", ogg).failed());
    const auto& ours = engine_.cache().get(ogg.string()).value()->samples;

    // The reference: libvorbis's floats, read through libsndfile.
    SF_INFO info{};
    SNDFILE* f = sf_open(ogg.c_str(), SFM_READ, &info);
    ASSERT_TRUE(f);
    std::vector<float> ref(size_t(info.frames) * size_t(info.channels));
    ref.resize(size_t(sf_readf_float(f, ref.data(), info.frames)) * size_t(info.channels));
    sf_close(f);
    ASSERT_EQ(ours.size(), ref.size());
    size_t past_full_scale = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const double expected = std::clamp(std::nearbyint(double(ref[i]) * 32767.0), -32768.0, 32767.0);
        ASSERT_NEAR(double(ours[i]), expected, 1.0) << "sample " << i << " decoded as " << ref[i];
        if (std::abs(ref[i]) > 1.0f) ++past_full_scale;
    }
    EXPECT_GT(past_full_scale, 0u) << "the file no longer tests clipping";
}

TEST(VorbisTo16Bit, ScalesRoundsClipsAndInterleaves) {
    struct Case {
        float in;
        int16_t out;
    } cases[] = {
        {0.0f, 0},         {0.5f, 16384},   {-0.5f, -16384},  // 16383.5 rounds to even
        {1.0f, 32767},     {-1.0f, -32767}, {1.2f, 32767},    {-1.5f, -32768},
        {3e38f, 32767},    {-3e38f, -32768}, {std::nanf(""), 0}, {1.0f / 32767 * 0.49f, 0},
    };
    for (const auto& c : cases) {
        const float* planes[] = {&c.in};
        int16_t out = 111;
        vorbis_to_16bit(planes, 1, 1, &out);
        EXPECT_EQ(out, c.out) << c.in;
    }
    // Frame after frame, channel 0 first.
    const float left[] = {0.25f, -1.0f}, right[] = {0.5f, 2.0f};
    const float* planes[] = {left, right};
    int16_t out[4] = {};
    vorbis_to_16bit(planes, 2, 2, out);
    EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{8192, 16384, -32767, 32767}));
}

TEST(DescribeSamples, LongAudioIsCappedAt60000Bins) {
    // 20 minutes of 8 kHz mono: 120000 bins wanted, 60000 given.
    std::vector<int16_t> samples(size_t(20 * 60 * 8000), 0);
    samples.back() = 16384;
    AudioMetadata m = describe_samples(samples, 1, 8000);
    EXPECT_DOUBLE_EQ(m.duration_secs, 1200.0);
    ASSERT_EQ(m.waveform.size(), 60000u);
    EXPECT_EQ(m.waveform.back(), 0.5f);
    EXPECT_EQ(m.waveform.front(), 0.0f);
}

}  // namespace
}  // namespace orb::audio
