// The session spectrum: where a tone lands, what silence gives, and how often
// spectra leave the audio thread.
#include <cmath>

#include <gtest/gtest.h>

#include "audio/filter.h"
#include "audio/engine.h"
#include "audio/spectrum.h"

namespace orb::audio {
namespace {

// Keeps every spectrum in order of arrival. The tests look at the vector only after play() has
// returned, so it has no lock.
struct Recorder : SpectrumSink {
    std::vector<SpectrumBins> spectra;
    void publish(const SpectrumBins& bins) noexcept override { spectra.push_back(bins); }
};

SharedAudio audio_of(std::vector<int16_t> samples, uint16_t channels, uint32_t rate) {
    auto a = std::make_shared<CachedAudio>();
    a->samples = std::move(samples);
    a->channels = channels;
    a->sample_rate = rate;
    return a;
}

// Interleaved sine with the same values in every channel. Full amplitude peaks at 32767, so
// nothing overflows 16 bits.
std::vector<int16_t> tone(size_t frames, unsigned channels, double rate, double freq, double amplitude) {
    std::vector<int16_t> s(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            s[f * channels + c] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * freq * f / rate)));
    return s;
}

// Runs the samples through the filter block by block until read() gives nothing more. The recorder
// is shared, so it outlives the filter, which ends with this call.
std::shared_ptr<Recorder> play(std::vector<int16_t> samples, uint16_t channels, uint32_t rate,
                               LiveAudioConfig cfg = {}) {
    auto recorder = std::make_shared<Recorder>();
    DynamicAudioFilter f(audio_of(std::move(samples), channels, rate), 0, std::make_shared<LiveSettings>(cfg),
                         recorder);
    int16_t block[4096];
    while (f.read(block, 4096) > 0) {
    }
    return recorder;
}

size_t loudest(const SpectrumBins& bins) { return size_t(std::max_element(bins.begin(), bins.end()) - bins.begin()); }

// 1000 Hz lies at FFT bin 1000 * 4096 / 22050 = 185.8, inside band 36's bins 182 to 204. The
// window's mean of 0.35875 leaves a full-scale sine at about 0.72 of the reference, near -2.9 dB,
// hence (80 - 2.9) / 80 = 0.96.
TEST(SpectrumTap, FullScaleKilohertzPeaksNear096InBand36) {
    auto rec = play(tone(44100, 1, 44100, 1000, 1.0), 1, 44100);
    ASSERT_FALSE(rec->spectra.empty());
    const auto& last = rec->spectra.back();
    EXPECT_EQ(loudest(last), 36u);
    EXPECT_NEAR(last[36], 0.96, 0.01);
}

// A tone's band is 21 * log10(freq / 20), rounded: 440 Hz gives 28.2, so band 28.
TEST(SpectrumTap, TonesLandInTheirBands) {
    struct Case {
        double freq;
        unsigned rate;
        size_t band;
    } cases[] = {
        {250, 44100, 23},
        {440, 48000, 28},
        {5000, 44100, 50},
        {19500, 48000, 63},  // top band spans many bins
    };
    for (const auto& c : cases) {
        // Half a second is over 22000 samples, more than the ring's 8192, so the last spectrum
        // holds nothing but the tone.
        auto rec = play(tone(c.rate / 2, 1, c.rate, c.freq, 0.5), 1, c.rate);
        ASSERT_FALSE(rec->spectra.empty());
        EXPECT_EQ(loudest(rec->spectra.back()), c.band) << c.freq << " Hz";
    }
}

TEST(SpectrumTap, SilenceMutingAndTheRightChannelGiveZeros) {
    auto all_zero = [](const std::shared_ptr<Recorder>& rec) {
        for (const auto& s : rec->spectra)
            for (float v : s)
                if (v != 0.0f) return false;
        // A run that published nothing must not pass as silent.
        return !rec->spectra.empty();
    };
    EXPECT_TRUE(all_zero(play(std::vector<int16_t>(20000, 0), 1, 44100)));
    EXPECT_TRUE(all_zero(play(tone(20000, 2, 44100, 1000, 0.8), 2, 44100, {.is_enabled = false})));
    // Panned fully right, the left channel falls silent, and that is the one the tap hears.
    EXPECT_TRUE(all_zero(play(tone(20000, 2, 44100, 1000, 0.8), 2, 44100, {.pan = 100.0f})));
}

// 46 hops use 47104 samples; the 896 left over don't fill another, so they yield no spectrum.
TEST(SpectrumTap, OneSpectrumPer1024FirstChannelSamples) {
    // Mono: every sample counts; 48000 samples make 46 spectra (46.875 a second).
    EXPECT_EQ(play(std::vector<int16_t>(48000, 0), 1, 48000)->spectra.size(), 46u);
    // Stereo: only the left samples count.
    EXPECT_EQ(play(std::vector<int16_t>(2 * 48000, 0), 2, 48000)->spectra.size(), 46u);
    EXPECT_EQ(play(std::vector<int16_t>(1023, 0), 1, 48000)->spectra.size(), 0u);
}

// With 16 slots and no reader, spectra 16 to 19 are dropped and the oldest stay.
TEST(SpectrumMailbox, HandsOverInOrderAndDropsWhenFull) {
    SpectrumMailbox box;
    for (int i = 0; i < 20; ++i) {
        SpectrumBins b{};
        b[0] = float(i);
        box.publish(b);
    }
    std::vector<float> got;
    box.drain([&](const SpectrumBins& b) { got.push_back(b[0]); });
    ASSERT_EQ(got.size(), 16u);
    EXPECT_EQ(got.front(), 0.0f);
    EXPECT_EQ(got.back(), 15.0f);
    // Draining freed the slots, so this one is accepted and wraps round to slot 0.
    box.publish(SpectrumBins{});
    got.clear();
    box.drain([&](const SpectrumBins& b) { got.push_back(b[0]); });
    EXPECT_EQ(got.size(), 1u);
}

// Whole numbers keep their ".0", and 0.1f must come out as 0.1, without the digits that widening
// it to double would show.
TEST(SpectrumEvent, PayloadKeysInOrder) {
    bridge::EventChannel events;
    std::string name, payload;
    events.add_sink([&](const std::string& n, const std::string& p) {
        name = n;
        payload = p;
    });
    float bins[3] = {0.0f, 0.5f, 0.1f};
    emit_spectrum(events, "cue-7", bins, 3);
    EXPECT_EQ(name, "fft_data");
    EXPECT_EQ(payload, R"({"session_id":"cue-7","bins":[0.0,0.5,0.1]})");
}

}  // namespace
}  // namespace orb::audio
