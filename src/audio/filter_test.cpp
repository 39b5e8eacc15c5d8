// The session filter: gain and pan law, the gate, the five equaliser stages
// against the analogue prototypes they are made from, bypass rules and how
// live changes reach the audio thread.
#include <cmath>
#include <complex>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "audio/filter.h"

namespace orb::audio {
namespace {

// Samples are interleaved, so the vector's length is frames times channels. It is moved in, so a
// test that compares with its input later passes a copy.
SharedAudio audio_of(std::vector<int16_t> samples, uint16_t channels, uint32_t rate) {
    auto a = std::make_shared<CachedAudio>();
    a->samples = std::move(samples);
    a->channels = channels;
    a->sample_rate = rate;
    return a;
}

// Reads until the filter returns 0 or `max` samples are in hand. The filter keeps its place
// between calls, so a test can read a stretch, change a setting and read on. Blocks of 1000 are
// not a multiple of 512, so sync points also fall inside a block.
std::vector<int16_t> read_all(DynamicAudioFilter& f, size_t max = SIZE_MAX) {
    std::vector<int16_t> out;
    int16_t block[1000];
    while (out.size() < max) {
        size_t n = f.read(block, std::min<size_t>(1000, max - out.size()));
        out.insert(out.end(), block, block + n);
        if (n == 0) break;
    }
    return out;
}

// Writes the same sine to each channel. With amplitude 1.0 the peak is 32767, so the tone by
// itself does not reach -32768.
std::vector<int16_t> tone(size_t frames, unsigned channels, double rate, double freq, double amplitude) {
    std::vector<int16_t> s(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < channels; ++c)
            s[f * channels + c] = int16_t(std::lround(amplitude * 32767.0 * std::sin(2 * M_PI * freq * f / rate)));
    return s;
}

// `from` and `to` are sample indexes, not frames, and `to` must not pass the end of `s`. With step
// 2, offset 0 or 1 picks one side of a stereo signal. An empty range gives 0 because the divisor
// is at least 1.
double rms(const std::vector<int16_t>& s, size_t from, size_t to, size_t step = 1, size_t offset = 0) {
    double sum = 0;
    size_t n = 0;
    for (size_t i = from + offset; i < to; i += step, ++n) sum += double(s[i]) * s[i];
    return std::sqrt(sum / double(std::max<size_t>(n, 1)));
}

// Shared, so a test can keep its own handle and call replace() while the filter is reading from
// the same record.
auto live(LiveAudioConfig c) { return std::make_shared<LiveSettings>(std::move(c)); }

TEST(DynamicAudioFilter, WithNoSettingsPassesSamplesUnchanged) {
    std::vector<int16_t> in = tone(3000, 2, 44100, 440, 1.0);
    // Both ends of the 16-bit range go in, because a trip through float and back could clip or
    // shift them by one.
    in[5] = -32768;
    in[6] = 32767;
    DynamicAudioFilter f(audio_of(in, 2, 44100), 0, live({}));
    EXPECT_EQ(read_all(f), in);
    EXPECT_EQ(f.channels(), 2);
    EXPECT_EQ(f.sample_rate(), 44100u);
}

TEST(DynamicAudioFilter, StartsAtTheGivenSample) {
    std::vector<int16_t> in = {1, 2, 3, 4, 5, 6};
    // The start counts samples, not frames: 4 in a stereo file is frame 2, so 5 and 6 remain. A
    // start beyond the end, 10 of 6, gives an empty sound and not a read out of bounds.
    DynamicAudioFilter f(audio_of(in, 2, 8000), 4, live({}));
    EXPECT_EQ(read_all(f), (std::vector<int16_t>{5, 6}));
    DynamicAudioFilter past(audio_of(in, 2, 8000), 10, live({}));
    EXPECT_TRUE(read_all(past).empty());
}

TEST(DynamicAudioFilter, ConstantPowerPanLaw) {
    const float r2 = std::sqrt(2.0f);
    struct Case {
        std::optional<float> pan, volume;
        std::optional<bool> enabled;
        float left, right;
    } cases[] = {
        {-100.0f, 1.0f, {}, r2, 0.0f},
        {-100.0f, 0.5f, {}, r2 * 0.5f, 0.0f},
        {100.0f, 1.0f, {}, 0.0f, r2},
        {0.0f, 0.7f, {}, 0.7f, 0.7f},
        {-250.0f, 1.0f, {}, r2, 0.0f},  // clamped to full left
        {50.0f, 1.0f, {}, r2 * std::cos(0.75f * float(M_PI) / 2), r2 * std::sin(0.75f * float(M_PI) / 2)},
        {0.0f, 1.5f, false, 0.0f, 0.0f},  // disabled means silent, whatever the volume
    };
    for (const auto& c : cases) {
        LiveAudioConfig cfg;
        cfg.pan = c.pan;
        cfg.volume = c.volume;
        cfg.is_enabled = c.enabled;
        DynamicAudioFilter f(audio_of({0, 0}, 2, 44100), 0, live(cfg));
        EXPECT_NEAR(f.left_gain(), c.left, 1e-6) << *c.pan << " " << *c.volume;
        EXPECT_NEAR(f.right_gain(), c.right, 1e-6) << *c.pan << " " << *c.volume;
    }
}

TEST(DynamicAudioFilter, PanAndStereoSidesOnSamples) {
    std::vector<int16_t> in(2000, 10000);
    LiveAudioConfig cfg;
    cfg.pan = -100.0f;
    cfg.volume = 0.5f;
    DynamicAudioFilter f(audio_of(in, 2, 44100), 0, live(cfg));
    auto out = read_all(f);
    for (size_t i = 0; i < out.size(); i += 2) {
        // The cast truncates towards zero: 10000 * 0.7071 is 7071.07, so 7071 is expected. Filter
        // and test must agree on that, since the comparison is exact.
        ASSERT_EQ(out[i], int16_t(10000 / 32768.0f * std::sqrt(2.0f) * 0.5f * 32768.0f)) << i;
        ASSERT_EQ(out[i + 1], 0) << i;
    }
}

TEST(DynamicAudioFilter, MonoUsesVolumeAndIgnoresPan) {
    std::vector<int16_t> in(1000, 8000);
    LiveAudioConfig cfg;
    cfg.pan = -100.0f;
    cfg.volume = 0.5f;
    DynamicAudioFilter f(audio_of(in, 1, 48000), 0, live(cfg));
    // 8000 * 0.5 gives 4000. If the full-left pan counted here, the sqrt(2) of the pan law would
    // show in the result.
    for (int16_t s : read_all(f)) ASSERT_EQ(s, 4000);
}

TEST(DynamicAudioFilter, LevelsAboveFullScaleClip) {
    LiveAudioConfig cfg;
    cfg.volume = 2.0f;
    DynamicAudioFilter f(audio_of({20000, -20000, 100, -100}, 1, 48000), 0, live(cfg));
    // 20000 doubled is 40000, which must stop at 32767 and not wrap to a negative sample. The
    // small values show that the doubling itself is exact.
    EXPECT_EQ(read_all(f), (std::vector<int16_t>{32767, -32768, 200, -200}));
}

// A settings change shows from the next sync point on: every 512 samples.
size_t first_changed(const std::vector<int16_t>& out, size_t from, int16_t old_value) {
    // Returns the size of `out` when nothing differs, so comparing the result with size() asserts
    // that the whole stretch kept its old value.
    for (size_t i = from; i < out.size(); ++i)
        if (out[i] != old_value) return i;
    return out.size();
}

TEST(DynamicAudioFilter, LiveChangesArriveWithin512Samples) {
    // The change lands just before the sync at 1024. Small changes wait one
    // more sync, to see whether more follow, and then apply: nothing set is
    // lost to the 0.01 rule.
    constexpr size_t kNever = SIZE_MAX;
    struct Case {
        const char* what;
        LiveAudioConfig change;
        size_t changed_at;
    } cases[] = {
        {"volume 1.02", {.volume = 1.02f}, 1024},
        {"volume 1.005 holds, so it is the end of a ramp", {.volume = 1.005f}, 1536},
        {"volume 0.995 likewise", {.volume = 0.995f}, 1536},
        {"pan 0.005 (mono: no audible change)", {.pan = 0.005f}, kNever},
        {"disabled", {.is_enabled = false}, 1024},
        {"disabled then nothing", {}, kNever},
    };
    // The sound is mono, so sample and frame positions agree. Volume 1.005 differs from 1.0 by
    // less than 0.01: the sync at 1024 holds it back, and the one at 1536 applies it, turning
    // 10000 into about 10050.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = live({});
        DynamicAudioFilter f(audio_of(std::vector<int16_t>(4096, 10000), 1, 48000), 0, settings);
        auto head = read_all(f, 1000);
        settings->replace(c.change);
        auto tail = read_all(f);
        // The two reads are joined so that positions count from the start of playback, as the sync
        // points do.
        head.insert(head.end(), tail.begin(), tail.end());
        size_t at = first_changed(head, 0, 10000);
        if (c.changed_at == kNever) {
            EXPECT_EQ(at, head.size());
        } else {
            EXPECT_EQ(at, c.changed_at);
            // The last sample must differ too, so a change that showed briefly and was then undone
            // would fail.
            EXPECT_NE(head.back(), 10000);
        }
    }
}

TEST(DynamicAudioFilter, SmallStepsReachTheirEndExactly) {
    // A fader moved in steps under 0.01 per sync: the end values are heard
    // as set, silence as digital silence. Each row: start, step, steps.
    struct Case {
        const char* what;
        float from, step;
        int steps;
        float pan;
        int16_t left_at_end, right_at_end;
    } cases[] = {
        {"down to 0", 0.04f, -0.004f, 10, 0, 0, 0},
        {"down to 0, panned left", 0.04f, -0.004f, 10, -100, 0, 0},
        {"up to unity", 0.96f, 0.004f, 10, 0, 10000, 10000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto settings = live({.volume = c.from, .pan = c.pan});
        DynamicAudioFilter f(audio_of(std::vector<int16_t>(48000, 10000), 2, 48000), 0, settings);
        // Moves past the first sync points, so that the ramp begins from a settled gain.
        read_all(f, 1024);
        for (int i = 1; i <= c.steps; ++i) {
            float v = i == c.steps ? c.from + c.step * float(c.steps) : c.from + c.step * float(i);
            // Float steps can miss the target by a rounding error: 0.04 - 0.004 * 10 need not be
            // exactly 0. Snapping the setting makes the expected end exact, so any remaining
            // difference comes from the filter.
            if (std::abs(v) < 1e-6f) v = 0.0f;
            if (std::abs(v - 1.0f) < 1e-6f) v = 1.0f;
            settings->replace({.volume = v, .pan = c.pan});
            read_all(f, 512);  // one sync each, as a ramp from the UI would
        }
        // 2048 samples span several sync points, which gives a last small step that was held back
        // the time to apply.
        auto end = read_all(f, 2048);
        ASSERT_EQ(end.size(), 2048u);
        EXPECT_EQ(end[end.size() - 2], c.left_at_end);
        EXPECT_EQ(end.back(), c.right_at_end);
    }
}

TEST(DynamicAudioFilter, ReenablingWithTheSettingAbsentMakesItAudible) {
    auto settings = live({.is_enabled = false});
    DynamicAudioFilter f(audio_of(std::vector<int16_t>(2048, 10000), 1, 48000), 0, settings);
    // Reading exactly 512 samples leaves the filter at a sync point, so the next read picks up the
    // new settings with its first sample.
    auto muted = read_all(f, 512);
    EXPECT_EQ(first_changed(muted, 0, 0), muted.size());
    // An empty record has no is_enabled at all, and absent must count as enabled. Keeping the
    // previous false would leave the sound muted for good.
    settings->replace({});
    auto back = read_all(f);
    for (int16_t s : back) ASSERT_EQ(s, 10000);
}

TEST(DynamicAudioFilter, SyncNeverWaitsForAWriter) {
    auto settings = live({});
    DynamicAudioFilter f(audio_of(std::vector<int16_t>(4096, 10000), 1, 48000), 0, settings);
    // One promise tells the test that the lock is held, the other tells the writer to let go.
    // Without them the read could run before the lock is taken and prove nothing.
    std::promise<void> locked, release;
    std::thread writer([&] {
        // This thread holds the record's mutex until `release` is set, which happens only after
        // the read below has returned. A filter that waited for the lock would therefore hang the
        // test.
        std::unique_lock lock(settings->mutex_for_tests());
        locked.set_value();
        release.get_future().wait();
    });
    locked.get_future().wait();
    // A writer holds the record through two sync points: the old settings stay.
    auto during = read_all(f, 1500);
    release.set_value();
    writer.join();
    EXPECT_EQ(first_changed(during, 0, 10000), during.size());
    // With the lock free again, a later sync must take the new volume: 10000 * 0.5 is 5000. Having
    // missed some syncs must not stop the filter from trying again.
    settings->replace({.volume = 0.5f});
    auto after = read_all(f);
    EXPECT_EQ(after.back(), 5000);
}

TEST(DynamicAudioFilter, GateConstants) {
    LiveAudioConfig cfg;
    cfg.gate_enabled = true;
    // The fields are the threshold in dB, then attack, hold and release in milliseconds. Time is
    // counted in samples across both channels, so stereo at 44100 Hz runs at 88200 a second: a 50
    // ms hold is 4410, and -40 dB is 10^(-40/20) = 0.01.
    cfg.gate = GateConfig{-40.0f, 10.0f, 50.0f, 200.0f};
    DynamicAudioFilter f(audio_of({0, 0}, 2, 44100), 0, live(cfg));
    ASSERT_TRUE(f.gate_active());
    EXPECT_EQ(f.gate_hold_length(), 4410u);
    EXPECT_NEAR(f.gate_threshold(), 0.01f, 1e-7);
    EXPECT_NEAR(f.gate_attack_coefficient(), std::exp(-1.0 / (88200 * 0.010)), 1e-6);
    EXPECT_NEAR(f.gate_release_coefficient(), std::exp(-1.0 / (88200 * 0.200)), 1e-6);

    cfg.gate->attack = 0.0f;  // the 1 ms minimum
    DynamicAudioFilter fast(audio_of({0, 0}, 2, 44100), 0, live(cfg));
    EXPECT_NEAR(fast.gate_attack_coefficient(), std::exp(-1.0 / (88200 * 0.001)), 1e-6);

    cfg.gate_enabled = {};  // gate settings alone do nothing
    DynamicAudioFilter off(audio_of({0, 0}, 2, 44100), 0, live(cfg));
    EXPECT_FALSE(off.gate_active());
}

TEST(DynamicAudioFilter, GateOpensOnSignalHoldsThenCloses) {
    // 0.2 s of a loud tone, then a tone 60 dB down; the gate opens at -40 dB.
    const unsigned rate = 44100;
    // Amplitude 0.5 is about -6 dB and 0.001 is -60 dB, so the two tones lie on either side of the
    // -40 dB threshold. The whole input lasts 0.7 s.
    auto loud = tone(rate / 5, 2, rate, 1000, 0.5);
    auto quiet = tone(rate / 2, 2, rate, 1000, 0.001);
    std::vector<int16_t> in = loud;
    in.insert(in.end(), quiet.begin(), quiet.end());
    LiveAudioConfig cfg;
    cfg.gate_enabled = true;
    cfg.gate = GateConfig{-40.0f, 1.0f, 50.0f, 20.0f};
    DynamicAudioFilter f(audio_of(in, 2, rate), 0, live(cfg));
    auto out = read_all(f);
    // Turns seconds into a sample index. Truncating to a whole frame before doubling keeps the
    // index even, on a left sample.
    auto at = [&](double secs) { return size_t(secs * rate) * 2; };

    // Open: the loud part passes once the attack is over.
    EXPECT_NEAR(rms(out, at(0.05), at(0.2)), rms(in, at(0.05), at(0.2)), rms(in, at(0.05), at(0.2)) * 0.01);
    // Still open just after the tone ends (envelope falling, then the hold).
    EXPECT_GT(rms(out, at(0.21), at(0.25)), 0.9 * rms(in, at(0.21), at(0.25)));
    // Closed well after release: the quiet tone is gone.
    EXPECT_LT(rms(out, at(0.55), at(0.7)), 0.05 * rms(in, at(0.55), at(0.7)));
}

TEST(DynamicAudioFilter, SwitchingTheGateAloneTakesEffect) {
    LiveAudioConfig cfg;
    // The gate's values are there from the start and stay the same; only the switch moves. A
    // filter that compared just the values would miss both changes.
    cfg.gate = GateConfig{-20.0f, 1.0f, 0.0f, 1.0f};
    auto settings = live(cfg);
    DynamicAudioFilter f(audio_of(std::vector<int16_t>(48000, 100), 1, 48000), 0, settings);
    EXPECT_EQ(read_all(f, 512).back(), 100);  // gate off: passes
    cfg.gate_enabled = true;
    settings->replace(cfg);
    auto gated = read_all(f, 20000);
    EXPECT_TRUE(f.gate_active());
    EXPECT_EQ(gated.back(), 0);  // 100/32768 is far below -20 dB
    cfg.gate_enabled = false;
    settings->replace(cfg);
    // 20512 samples have been read by now, so the next sync is at 20992. This read runs to 21536
    // and so crosses it with room for the level to return.
    EXPECT_EQ(read_all(f, 1024).back(), 100);
    EXPECT_FALSE(f.gate_active());
}

// ---- Equaliser -------------------------------------------------------------

// The cookbook's analogue prototypes at the bilinear-warped frequency: an
// independent way to the response each digital stage must have.
double reference_db(EqSlot slot, double f0, double gain_db, double f, double fs) {
    using C = std::complex<double>;
    // Frequency is scaled so that f0 falls at 1, with the tangents giving the same warping as the
    // bilinear transform. At f = f0, s is i, and the low cut gives 1/sqrt(2), or -3 dB.
    const double omega = std::tan(M_PI * f / fs) / std::tan(M_PI * f0 / fs);
    const C s(0, omega);
    // A is the square root of the linear gain, hence 40 and not 20. In the mid stage s = i leaves
    // A / (1/A) = A * A, which for 6 dB is the full 6 dB.
    const double A = std::pow(10.0, gain_db / 40.0);
    const double inv_q = std::sqrt(2.0);  // Q = 1/sqrt(2), and shelf slope 1
    C h;
    switch (slot) {
        case EqSlot::lowcut: h = s * s / (s * s + s * inv_q + 1.0); break;
        case EqSlot::highcut: h = 1.0 / (s * s + s * inv_q + 1.0); break;
        case EqSlot::mid: h = (s * s + s * A + 1.0) / (s * s + s / A + 1.0); break;  // Q = 1
        case EqSlot::low:
            // At s = 0 this is A * A, the full gain, and far above f0 it tends to 1. At f0 itself
            // its size is A, half the gain in dB. The high shelf below is the mirror image.
            h = A * (s * s + std::sqrt(A) * inv_q * s + A) / (A * s * s + std::sqrt(A) * inv_q * s + 1.0);
            break;
        case EqSlot::high:
            h = A * (A * s * s + std::sqrt(A) * inv_q * s + 1.0) / (s * s + std::sqrt(A) * inv_q * s + A);
            break;
    }
    return 20 * std::log10(std::abs(h));
}

// Sets one band and leaves the others absent, so a measured response belongs to that stage alone.
// The band's type and switch stay unset too, which the bypass cases rely on to count as switched
// on.
LiveAudioConfig eq_with(EqSlot slot, float freq, float gain) {
    EqBand band{freq, gain, std::nullopt, std::nullopt};
    EqConfig eq;
    switch (slot) {
        case EqSlot::lowcut: eq.lowcut = band; break;
        case EqSlot::low: eq.low = band; break;
        case EqSlot::mid: eq.mid = band; break;
        case EqSlot::high: eq.high = band; break;
        case EqSlot::highcut: eq.highcut = band; break;
    }
    LiveAudioConfig cfg;
    cfg.eq_enabled = true;
    cfg.eq = eq;
    return cfg;
}

TEST(DynamicAudioFilter, EachStageMatchesItsCookbookResponse) {
    const double fs = 48000, f0 = 1000;
    struct Case {
        EqSlot slot;
        float gain;
    } cases[] = {
        {EqSlot::lowcut, 0}, {EqSlot::highcut, 0}, {EqSlot::mid, 6},   {EqSlot::mid, -9},
        {EqSlot::low, 6},    {EqSlot::low, -9},    {EqSlot::high, 6},  {EqSlot::high, -9},
    };
    // Whole cycles in the measured quarter second.
    const double freqs[] = {124, 500, 1000, 2000, 8000};
    for (const auto& c : cases) {
        for (double f : freqs) {
            const double expected = reference_db(c.slot, f0, c.gain, f, fs);
            // Amplitude 0.25 leaves headroom for the 6 dB boosts: the peak about doubles to 0.5,
            // well short of clipping, which would distort the level.
            auto in = tone(size_t(fs / 2), 1, fs, f, 0.25);
            DynamicAudioFilter filter(audio_of(in, 1, uint32_t(fs)), 0, live(eq_with(c.slot, float(f0), c.gain)));
            auto out = read_all(filter);
            // The first quarter second is skipped because a recursive filter needs time to settle.
            // Input and output are then measured over the same window, so their ratio is the
            // stage's gain.
            const size_t from = size_t(fs / 4);
            double measured = 20 * std::log10(rms(out, from, out.size()) / rms(in, from, in.size()));
            // Deep cuts get a wider tolerance because little signal is left: the low cut at 124 Hz
            // is about -36 dB, so a peak of 8192 shrinks to some 126 steps and the rounding to
            // whole samples weighs more.
            EXPECT_NEAR(measured, expected, expected < -30 ? 0.5 : 0.05)
                << "slot " << int(c.slot) << " gain " << c.gain << " at " << f << " Hz";
        }
    }
}

TEST(DynamicAudioFilter, StageBypassRules) {
    // Gain stages drop out when the size of their gain is under 0.1 dB; -0.1 itself still runs, so
    // the sign does not matter. The two cuts shape the sound at any gain, so they run even at 0.
    struct Case {
        const char* what;
        LiveAudioConfig cfg;
        EqSlot slot;
        bool active;
    } cases[] = {
        {"low 0.05 dB", eq_with(EqSlot::low, 100, 0.05f), EqSlot::low, false},
        {"low -0.1 dB", eq_with(EqSlot::low, 100, -0.1f), EqSlot::low, true},
        {"mid 0 dB", eq_with(EqSlot::mid, 1000, 0.0f), EqSlot::mid, false},
        {"high 0.09 dB", eq_with(EqSlot::high, 8000, -0.09f), EqSlot::high, false},
        {"lowcut ignores gain", eq_with(EqSlot::lowcut, 80, 0.0f), EqSlot::lowcut, true},
        {"highcut", eq_with(EqSlot::highcut, 12000, 0.0f), EqSlot::highcut, true},
    };
    for (const auto& c : cases) {
        DynamicAudioFilter f(audio_of({0}, 1, 48000), 0, live(c.cfg));
        EXPECT_EQ(f.stage_active(c.slot), c.active) << c.what;
    }

    LiveAudioConfig off = eq_with(EqSlot::lowcut, 80, 0);
    off.eq->lowcut->enabled = false;
    EXPECT_FALSE(DynamicAudioFilter(audio_of({0}, 1, 48000), 0, live(off)).stage_active(EqSlot::lowcut));
    LiveAudioConfig not_enabled = eq_with(EqSlot::mid, 1000, 6);
    // An absent eq_enabled means off, the opposite of is_enabled, where absent means audible.
    not_enabled.eq_enabled = {};
    EXPECT_FALSE(DynamicAudioFilter(audio_of({0}, 1, 48000), 0, live(not_enabled)).stage_active(EqSlot::mid));
}

TEST(DynamicAudioFilter, FlatEqualiserLeavesTheSignalAlone) {
    // As the editor sends it by default: every band present, gains 0, cuts off.
    EqConfig eq;
    // The cuts must be switched off here: they ignore gain, so being at 0 dB would not make them
    // flat as it does the other three bands.
    eq.lowcut = EqBand{80, 0, "highpass", false};
    eq.low = EqBand{200, 0, "lowshelf", true};
    eq.mid = EqBand{1000, 0, "peaking", true};
    eq.high = EqBand{5000, 0, "highshelf", true};
    eq.highcut = EqBand{16000, 0, "lowpass", false};
    LiveAudioConfig cfg;
    cfg.eq_enabled = true;
    cfg.eq = eq;
    auto in = tone(5000, 2, 44100, 300, 0.9);
    DynamicAudioFilter f(audio_of(in, 2, 44100), 0, live(cfg));
    EXPECT_EQ(read_all(f), in);
}

TEST(DynamicAudioFilter, EqualiserChangesApplyAtTheNextSync) {
    auto cfg = eq_with(EqSlot::mid, 1000, 12);
    cfg.eq_enabled = false;
    auto settings = live(cfg);
    DynamicAudioFilter f(audio_of(tone(48000, 1, 48000, 1000, 0.1), 1, 48000), 0, settings);
    // Stops at sample 100, between sync points. The 512-sample reads that follow then end at 612,
    // 1124 and 1636, and each crosses exactly one sync: 512, 1024 and 1536.
    read_all(f, 100);
    EXPECT_FALSE(f.stage_active(EqSlot::mid));
    cfg.eq_enabled = true;  // only the switch changes
    settings->replace(cfg);
    read_all(f, 512);
    EXPECT_TRUE(f.stage_active(EqSlot::mid));
    // A copy, so it keeps the old coefficients while the filter's own stage is replaced.
    auto before = f.stage(EqSlot::mid);
    cfg.eq->mid->type = "bell";  // a new shape name re-derives the same coefficients
    settings->replace(cfg);
    read_all(f, 512);
    // Equality is exact because the same inputs go through the same arithmetic. The gain change
    // further down must then move b0.
    EXPECT_EQ(f.stage(EqSlot::mid).b0, before.b0);
    cfg.eq->mid->gain = -12;
    settings->replace(cfg);
    read_all(f, 512);
    EXPECT_NE(f.stage(EqSlot::mid).b0, before.b0);
}

// The coefficients come with the settings, worked out by the thread that
// changes them (prepare_for, replace); the audio thread only copies them. A
// filter at another rate than the one prepared works its own out.
TEST(DynamicAudioFilter, CoefficientsArePreparedWhereTheSettingsChange) {
    auto cfg = eq_with(EqSlot::mid, 1000, 6);
    auto settings = live(cfg);
    // Copies the prepared set out while the callback runs. No other thread touches the record in
    // this test, so nothing competes for the lock.
    auto prepared = [&] {
        PreparedEq p;
        settings->try_read([&](const LiveAudioConfig&, const PreparedEq& got) { p = got; });
        return p;
    };
    EXPECT_EQ(prepared().rate, 0u);  // nothing prepared before the rate is known
    settings->prepare_for(48000);
    EXPECT_EQ(prepared().rate, 48000u);
    EXPECT_EQ(prepared().stages[size_t(EqSlot::mid)], stage_coefficients(EqSlot::mid, 1000, 6, 48000));
    cfg.eq->mid->gain = -9;
    // The record remembers the rate from prepare_for, so replace() can work out the new set
    // without being told it again.
    settings->replace(cfg);
    EXPECT_EQ(prepared().stages[size_t(EqSlot::mid)], stage_coefficients(EqSlot::mid, 1000, -9, 48000));
    EXPECT_FALSE(prepared().stages[size_t(EqSlot::low)]);  // no band: pass-through

    DynamicAudioFilter at_rate(audio_of(tone(4800, 1, 48000, 1000, 0.1), 1, 48000), 0, settings);
    EXPECT_EQ(at_rate.stage(EqSlot::mid), *stage_coefficients(EqSlot::mid, 1000, -9, 48000));
    DynamicAudioFilter other_rate(audio_of(tone(4410, 1, 44100, 1000, 0.1), 1, 44100), 0, settings);
    // The shared record still holds values for 48000 Hz. Taking them at 44100 Hz would shift the
    // 1000 Hz centre to about 919 Hz, so the result must equal the set derived for the filter's
    // own rate.
    EXPECT_EQ(other_rate.stage(EqSlot::mid), *stage_coefficients(EqSlot::mid, 1000, -9, 44100));
    EXPECT_TRUE(other_rate.stage_active(EqSlot::mid));
}

// ---- Fades ------------------------------------------------------------------

namespace fades {

constexpr uint32_t kRate = 1000;  // a frame a millisecond keeps the numbers readable
constexpr int16_t kLevel = 10000;

// `u` runs from 0 at silence to 1 at full level. Halfway, the linear curve gives 0.5 and the
// equal-power one about 0.707.
double shape(FadeCurve curve, double u) { return curve == FadeCurve::linear ? u : std::sin(u * M_PI / 2); }

// What the filter must give for a constant kLevel at `gain`.
int expected(double gain) { return int(std::trunc(double(kLevel) * gain)); }

// Fades, cue offset and duration are in seconds, the last three positions in frames of the file.
// The duration counts from the session's start and not the cue's: 150 ms into a 1 s cue it is
// 0.85.
FadePlan plan(double in, double out, FadeCurve curve, double cue_offset, std::optional<double> duration,
              uint64_t file_frames, uint64_t offset_frame = 0, uint64_t first_frame = 0) {
    return plan_fades({in, out, curve, cue_offset}, kRate, file_frames, offset_frame, first_frame, duration);
}

// Plays the stereo constant from `first_frame` through `p`; left channel out.
std::vector<int16_t> left_of(const FadePlan& p, uint64_t first_frame, uint64_t file_frames, float volume = 1.0f) {
    // The filter's start is in samples, so the frame is doubled for stereo. The plan needs the
    // same starting frame, or the fades would be out of step with the sound.
    DynamicAudioFilter f(audio_of(std::vector<int16_t>(file_frames * 2, kLevel), 2, kRate), first_frame * 2,
                         live({.volume = volume}), nullptr, p);
    auto all = read_all(f);
    std::vector<int16_t> left;
    for (size_t i = 0; i < all.size(); i += 2) {
        left.push_back(all[i]);
        EXPECT_EQ(all[i], all[i + 1]) << "frame " << i / 2;  // both channels share a frame's gain
    }
    return left;
}

}  // namespace fades

TEST(Fades, ShapesFollowTheirFormulasSampleBySample) {
    using namespace fades;
    // A 1 s cue with a 200 ms fade-in and a 300 ms fade-out, each curve, with
    // volume, started at the cue's start and 150 ms into its fade-in.
    for (FadeCurve curve : {FadeCurve::linear, FadeCurve::equal_power}) {
        for (uint64_t into : {0u, 150u}) {
            for (float volume : {1.0f, 0.5f}) {
                SCOPED_TRACE(::testing::Message() << "curve " << int(curve) << ", " << into << " ms in, volume " << volume);
                // The file holds 2 s; the cue is its first second.
                FadePlan p = plan(0.2, 0.3, curve, double(into) / kRate, 1.0 - double(into) / kRate, 2000, into, into);
                auto left = left_of(p, into, 2000, volume);
                ASSERT_EQ(left.size(), 1000u - into) << "the sound ends where the fade-out reaches silence";
                for (uint64_t i = 0; i < left.size(); ++i) {
                    // The fades run on the cue's clock, not the session's: with `into` at 150, the
                    // first sample heard is already at 150/200 = 0.75 of a linear fade-in.
                    const double f = double(into + i);
                    double g = 1;
                    if (f < 200) g = shape(curve, f / 200);
                    // The fade-out covers frames 700 to 999 and would reach 0 at 1000, which is
                    // not played. Frame 850 gives 0.5 on the linear curve, and frame 999 gives the
                    // shape at 1/300.
                    if (f >= 700) g *= shape(curve, (1000 - f) / 300);
                    ASSERT_NEAR(left[i], expected(g * volume), 1) << "cue frame " << f;
                }
                // The landmarks: silent start, full middle, last frame one step above silence.
                if (into == 0) EXPECT_EQ(left.front(), 0);
                EXPECT_NEAR(left[500 - into], expected(volume), 1);
                EXPECT_LE(left.back(), expected(shape(curve, 1.0 / 300) * volume) + 1);
            }
        }
    }
}

TEST(Fades, ALoopMeetsItselfInSilence) {
    using namespace fades;
    // A looping scene ends the cue's session and starts it again from the
    // top: the fade-out's end and the fade-in's start meet at zero.
    FadePlan end = plan(0.05, 0.05, FadeCurve::equal_power, 0.9, 0.1, 1000, 900, 900);
    FadePlan start = plan(0.05, 0.05, FadeCurve::equal_power, 0, 1.0, 1000);
    auto tail = left_of(end, 900, 1000), head = left_of(start, 0, 1000);
    ASSERT_EQ(tail.size(), 100u);
    // The last frame played is one step of 50 above silence: sin(pi/100) is about 0.031, or 314 of
    // 10000. The second frame of the new start has the same level, so the join is symmetrical.
    EXPECT_LE(tail.back(), expected(std::sin(M_PI / 2 / 50)) + 1);
    EXPECT_EQ(head.front(), 0);
    EXPECT_NEAR(head[1], expected(std::sin(M_PI / 2 / 50)), 1);
}

TEST(Fades, BadTimesAreClampedNotRefused) {
    using namespace fades;
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    // Where the fades overlap, both shrink by the same factor: 0.9 + 0.3 is 1.2 s in a 1 s cue, so
    // they become 0.75 and 0.25 and together just fill it. NaN needs its own case because
    // comparisons with it are false, so an ordinary clamp may let it through.
    struct Case {
        const char* what;
        double in, out;
        std::optional<double> duration;
        uint64_t in_frames, out_frames, cue_end;
    } cases[] = {
        {"negative and NaN count as none", -1, nan, 1.0, 0, 0, 1000},
        {"longer than the cue: cut to it", 5, 0, 1.0, 1000, 0, 1000},
        {"infinite: cut to the cue", 0, inf, 1.0, 0, 1000, 1000},
        {"overlapping: shortened in proportion", 0.9, 0.3, 1.0, 750, 250, 1000},
        {"no duration: the cue ends with the file", 0.1, 0.1, std::nullopt, 100, 100, 2000},
        {"a duration past the file ends with the file", 0, 0.1, 99.0, 0, 100, 2000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FadePlan p = plan(c.in, c.out, FadeCurve::linear, 0, c.duration, 2000);
        EXPECT_EQ(p.in_frames, c.in_frames);
        EXPECT_EQ(p.out_frames, c.out_frames);
        EXPECT_EQ(p.cue_end, c.cue_end);
    }
    EXPECT_EQ(clamp_fade_secs(1e12), kMaxFadeSecs);
    // A session that started late is later on the cue's clock too.
    EXPECT_EQ(plan(0.1, 0, FadeCurve::linear, 0.5, 1.0, 2000, 300, 340).first_frame, 540u);
}

TEST(Fades, WithoutFadesTheOutputIsUnchanged) {
    using namespace fades;
    auto left = left_of(plan(0, 0, FadeCurve::equal_power, 0, std::nullopt, 500), 0, 500);
    ASSERT_EQ(left.size(), 500u);
    // Fades of length zero must leave the gain at exactly 1, from the first frame to the last.
    for (int16_t s : left) ASSERT_EQ(s, kLevel);
}

TEST(Fades, AStopFadesFromWhereItIsToSilenceAndEnds) {
    using namespace fades;
    struct Case {
        const char* what;
        FadePlan plan;
        double stop_secs;
        // A 100 ms stop lasts 101 frames because both ends are played: full level at frame 0 and
        // digital silence at frame 100. A stop without a fade adds no frame at all.
        size_t frames_after_stop;  // the sound lasts this long after the stop
    } cases[] = {
        {"linear, 100 ms", FadePlan{}, 0.1, 101},
        {"no fade: ends at once", FadePlan{}, 0, 0},
        {"equal power, inside the cue's fade-out", plan(0, 0.5, FadeCurve::equal_power, 0, 1.0, 2000), 0.2, 201},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto stop = std::make_shared<StopSignal>();
        DynamicAudioFilter f(audio_of(std::vector<int16_t>(4000, kLevel), 2, kRate), 0, live({}), nullptr, c.plan,
                             stop);
        // 1200 samples is not a multiple of 512, and the stop with no fade must still end the
        // sound at once. So a stop takes effect without waiting for the next settings sync.
        auto before = read_all(f, 1200);  // 600 frames
        stop->request(c.stop_secs);
        auto after = read_all(f);
        ASSERT_EQ(after.size(), c.frames_after_stop * 2);
        if (after.empty()) continue;
        // In the third case the cue's own fade-out began at frame 500 and has 400 of its 500
        // frames left at the stop: sin(0.8 * 90 degrees) is about 0.951. The stop must start from
        // that level and not jump back to full.
        const double at_stop = c.plan.out_frames ? shape(c.plan.curve, (1000.0 - 600) / 500) : 1.0;
        EXPECT_NEAR(after[0], expected(at_stop), 1);
        EXPECT_EQ(after[after.size() - 2], 0);
        // The level may not rise between frames, even where the stop and the cue's own fade-out
        // run together.
        for (size_t i = 2; i < after.size(); i += 2) ASSERT_LE(after[i], after[i - 2]) << "frame " << i / 2;
    }
    // A later, shorter stop fade wins; a longer one changes nothing.
    StopSignal s;
    s.request(2.0);
    s.request(0.5);
    s.request(1.0);
    EXPECT_EQ(s.fade_secs(), 0.5);
}

}  // namespace
}  // namespace orb::audio
