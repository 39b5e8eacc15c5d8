/*
 * Turns a session's live settings, fade plan and stop requests into the gains, coefficients and
 * end position that next_sample() uses. The constructor places the sound on the cue's clock and
 * does a first sync. After that, read() calls take_stop() when the stop serial has moved, and
 * next_sample() calls sync() every 512 samples. sync() hands the settings to apply(), whose three
 * steps compare them with the filter's own copies and return early if nothing relevant changed.
 * Those copies are plain members without a lock, so reading and syncing must stay on one thread.
 */
#include "audio/filter.h"

#include <algorithm>
#include <cmath>

namespace orb::audio {

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kSqrt2 = 1.41421356237309504880f;
// Where on a cue's clock a session may start at most: far past any show.
constexpr double kMaxCueOffsetSecs = 1e7;

// FNV-1a: the band's shape name is only ever compared, so a hash will do and
// the audio thread never copies a string.
uint64_t text_hash(const std::string& s) noexcept {
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : s) h = (h ^ c) * 1099511628211ull;
    return h;
}

// Slot numbers follow the order of EqSlot, which is also the order of PreparedEq::stages and the
// filter's stages_, so the three must change together. The result refers into `eq` and lives no
// longer than it.
const std::optional<EqBand>& band_of(const EqConfig& eq, size_t slot) {
    switch (EqSlot(slot)) {
        case EqSlot::lowcut: return eq.lowcut;
        case EqSlot::low: return eq.low;
        case EqSlot::mid: return eq.mid;
        case EqSlot::high: return eq.high;
        case EqSlot::highcut: break;
    }
    return eq.highcut;
}

// Dividing by a0 here leaves next_sample() with multiplications and additions only.
BiquadCoefficients normalised(float b0, float b1, float b2, float a0, float a1, float a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

// `w` is the band frequency in radians per sample: 1000 Hz at 48000 gives about 0.131. `fs` must
// not be 0, which prepare_eq() rules out before it calls. The two cuts ignore `gain_db`.
std::optional<BiquadCoefficients> stage_coefficients(EqSlot slot, float freq, float gain_db, float fs) {
    const float w = 2.0f * kPi * freq / fs;
    const float cs = std::cos(w), sn = std::sin(w);
    switch (slot) {
        case EqSlot::lowcut: {
            // This is sin(w) / 2Q with Q = 1/sqrt(2), the flattest response without a peak at the
            // corner. The numerator below sums to 0, so a constant signal is removed entirely.
            float alpha = sn * 0.5f * kSqrt2;
            return normalised((1 + cs) / 2, -(1 + cs), (1 + cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        }
        case EqSlot::highcut: {
            float alpha = sn * 0.5f * kSqrt2;
            return normalised((1 - cs) / 2, 1 - cs, (1 - cs) / 2, 1 + alpha, -2 * cs, 1 - alpha);
        }
        case EqSlot::mid: {
            if (std::abs(gain_db) < 0.1f) return std::nullopt;
            // Divided by 40, not 20, because A is the square root of the band's amplitude gain:
            // +12 dB gives A of about 2 and a gain of about 4 at the centre.
            float A = std::pow(10.0f, gain_db / 40.0f);
            float alpha = sn * 0.5f;
            return normalised(1 + alpha * A, -2 * cs, 1 - alpha * A, 1 + alpha / A, -2 * cs, 1 - alpha / A);
        }
        case EqSlot::low:
        case EqSlot::high: {
            if (std::abs(gain_db) < 0.1f) return std::nullopt;
            float A = std::pow(10.0f, gain_db / 40.0f);
            float alpha = sn * 0.5f * kSqrt2;
            float k = 2 * std::sqrt(A) * alpha;
            if (slot == EqSlot::low) {
                return normalised(A * ((A + 1) - (A - 1) * cs + k), 2 * A * ((A - 1) - (A + 1) * cs),
                                  A * ((A + 1) - (A - 1) * cs - k), (A + 1) + (A - 1) * cs + k,
                                  -2 * ((A - 1) + (A + 1) * cs), (A + 1) + (A - 1) * cs - k);
            }
            // The low shelf with the sign of its cosine terms turned, which moves the gain of A *
            // A from the bottom of the spectrum to the top.
            return normalised(A * ((A + 1) + (A - 1) * cs + k), -2 * A * ((A - 1) + (A + 1) * cs),
                              A * ((A + 1) + (A - 1) * cs - k), (A + 1) - (A - 1) * cs + k,
                              2 * ((A - 1) - (A + 1) * cs), (A + 1) - (A - 1) * cs - k);
        }
    }
    return std::nullopt;
}

PreparedEq prepare_eq(const LiveAudioConfig& config, unsigned rate) {
    PreparedEq out;
    if (rate == 0) return out;
    // Set even when the equaliser turns out to be off: a matching rate tells apply_eq() that the
    // empty stages mean pass-through and need no working out.
    out.rate = rate;
    if (!config.eq || !config.eq_enabled.value_or(false)) return out;
    for (size_t i = 0; i < out.stages.size(); ++i) {
        const auto& band = band_of(*config.eq, i);
        if (band && band->enabled != false) out.stages[i] = stage_coefficients(EqSlot(i), band->freq, band->gain, float(rate));
    }
    return out;
}

double clamp_fade_secs(double secs) noexcept {
    if (!(secs > 0)) return 0;  // NaN too
    return std::min(secs, kMaxFadeSecs);
}

FadePlan plan_fades(const FadeRequest& fades, uint32_t rate, uint64_t file_frames, uint64_t offset_frame,
                    uint64_t first_frame, std::optional<double> duration_secs) {
    FadePlan plan;
    plan.curve = fades.curve;
    auto frames_of = [rate](double secs) { return uint64_t(std::llround(clamp_fade_secs(secs) * double(rate))); };
    // The cue's clock at the requested start.
    const double cue_offset = fades.cue_offset_secs.value_or(0.0);
    // An absent, negative or NaN offset fails the test and counts as 0. The cap comes before the
    // rounding, so an infinite offset never reaches the integer conversion.
    const uint64_t cue_at_offset =
        cue_offset > 0 ? uint64_t(std::llround(std::min(cue_offset, kMaxCueOffsetSecs) * double(rate))) : 0;
    const uint64_t offset = std::min(offset_frame, file_frames);
    uint64_t remaining = file_frames - offset;
    if (duration_secs) {
        const double frames = std::round(std::max(0.0, *duration_secs) * double(rate));  // NaN: 0
        // Compared as doubles first, so a huge or infinite duration is never converted and simply
        // leaves the rest of the file.
        if (frames < double(remaining)) remaining = frames > 0 ? uint64_t(frames) : 0;
    }
    plan.cue_end = cue_at_offset + remaining;
    // A late start moves the cue's clock on, so the fades keep their place: asked for file frame
    // 48000 but starting at 52800, the session begins 4800 frames further into the cue.
    plan.first_frame = cue_at_offset + (std::max(first_frame, offset) - offset);
    const uint64_t length = plan.cue_end;
    uint64_t in = std::min(frames_of(fades.in_secs.value_or(0.0)), length);
    uint64_t out = std::min(frames_of(fades.out_secs.value_or(0.0)), length);
    if (in + out > length) {
        // With a length of 240000 frames, a fade-in of 144000 and a fade-out of 192000, the
        // fade-in becomes 102857. The fade-out takes the exact remainder, 137143, so rounding
        // leaves neither gap nor overlap.
        const uint64_t both = in + out;
        in = uint64_t(double(length) * double(in) / double(both));
        out = length - in;
    }
    plan.in_frames = in;
    plan.out_frames = out;
    return plan;
}

DynamicAudioFilter::DynamicAudioFilter(SharedAudio audio, size_t first_sample, SharedLiveSettings settings,
                                       std::shared_ptr<SpectrumSink> spectrum, FadePlan fades,
                                       std::shared_ptr<const StopSignal> stop)
    : audio_(std::move(audio)),
      begin_(std::min(first_sample, audio_->samples.size())),
      pos_(begin_),
      end_(audio_->samples.size()),
      channels_(audio_->channels),
      sample_rate_(audio_->sample_rate),
      settings_(std::move(settings)),
      fades_(fades),
      stop_(std::move(stop)),
      tap_(audio_->sample_rate, std::move(spectrum)) {
    if (fades_.any()) {
        envelope_on_ = true;
        cue_frame_ = fades_.first_frame;
        if (fades_.in_frames > 0) in_scale_ = 1.0 / double(fades_.in_frames);
        if (fades_.out_frames > 0) {
            out_scale_ = 1.0 / double(fades_.out_frames);
            // The fade-out ends the sound where it reaches silence.
            const uint64_t left = fades_.cue_end > cue_frame_ ? fades_.cue_end - cue_frame_ : 0;
            // Counted in whole frames, so the end never falls between two channels of a frame. A
            // session starting past the cue's end has nothing left and plays no samples.
            const uint64_t room = (end_ - begin_) / std::max<size_t>(channels_, 1);
            end_ = begin_ + size_t(std::min(left, room)) * channels_;
        }
    }
    // A starting volume of 0.995 is too small a change from 1 for this sync to apply. The
    // countdown starts at 0, so the first sample syncs again, and the value, now seen twice, is
    // applied before any sound.
    sync();
}

void DynamicAudioFilter::take_stop() noexcept {
    // The serial is read before the fade time, while request() lowers the time before it raises
    // the serial. A request arriving in between therefore shows as a new serial at the next
    // read().
    stop_seen_ = stop_->serial();
    const double secs = clamp_fade_secs(stop_->fade_secs());
    const uint64_t frames = uint64_t(std::llround(secs * double(sample_rate_)));
    if (frames == 0) {
        end_ = std::min(end_, pos_);  // a stop without a fade ends at once
        return;
    }
    // A running stop fade is only ever shortened, keeping its gain where it is.
    if (stop_total_ > 0) {
        if (frames >= stop_left_) return;
        // With 24000 of 48000 frames left the position is 0.5; a new fade of 4800 frames starts
        // from 0.5 and reaches 0 in that time, without a jump in level.
        const double gain_now = double(stop_left_) * stop_scale_;
        stop_left_ = frames;
        stop_scale_ = gain_now / double(frames);
        return;
    }
    stop_total_ = stop_left_ = frames;
    stop_scale_ = 1.0 / double(frames);
    envelope_on_ = true;
}

void DynamicAudioFilter::sync() noexcept {
    // Without settings the filter keeps its defaults: full volume, centre pan, no gate and no
    // equaliser.
    if (!settings_) return;
    settings_->try_read([this](const LiveAudioConfig& live, const PreparedEq& prepared) { apply(live, prepared); });
}

void DynamicAudioFilter::apply(const LiveAudioConfig& live, const PreparedEq& prepared) noexcept {
    apply_gain(live);
    apply_gate(live);
    apply_eq(live, prepared);
}

void DynamicAudioFilter::apply_gain(const LiveAudioConfig& live) noexcept {
    float vol = live.is_enabled == false ? 0.0f : live.volume.value_or(1.0f);
    float pan = live.pan.value_or(0.0f);
    // Small changes wait, to spare the trigonometry, but never for good: a
    // level that reaches silence, unity or a pan end, or a value that held
    // since the last sync (the end of a ramp), is applied as it is.
    const bool seen_before = vol == seen_volume_ && pan == seen_pan_;
    seen_volume_ = vol;
    seen_pan_ = pan;
    if (vol == volume_ && pan == pan_) return;
    const bool large = std::abs(pan - pan_) > 0.01f || std::abs(vol - volume_) > 0.01f;
    const bool at_end = (vol != volume_ && (vol == 0.0f || vol == 1.0f)) ||
                        (pan != pan_ && (pan == 0.0f || pan <= -100.0f || pan >= 100.0f));
    if (!large && !at_end && !seen_before) return;
    volume_ = vol;
    pan_ = pan;
    float p = std::clamp(pan, -100.0f, 100.0f);
    // Maps pan -100..100 onto 0..pi/2. At pan 50 and volume 1 the left gain is about 0.54 and the
    // right about 1.31; a gain above 1 can overshoot, which next_sample() clips.
    float theta = (p + 100.0f) / 200.0f * (kPi / 2.0f);
    left_gain_ = std::cos(theta) * vol * kSqrt2;
    right_gain_ = std::sin(theta) * vol * kSqrt2;
    // At the centre the law gives exactly the volume; float rounding of
    // cos(pi/4) * sqrt(2) would leave unity a step short of it.
    if (p == 0.0f) left_gain_ = right_gain_ = vol;
}

void DynamicAudioFilter::apply_gate(const LiveAudioConfig& live) noexcept {
    bool enabled = live.gate_enabled.value_or(false);
    if (live.gate == gate_ && enabled == gate_enabled_) return;
    gate_ = live.gate;
    gate_enabled_ = enabled;
    if (gate_ && gate_enabled_) {
        // Times are per sample across all channels: the gate sees one
        // interleaved signal.
        const float r = float(sample_rate_) * float(channels_);
        threshold_ = std::pow(10.0f, gate_->threshold / 20.0f);
        // The time is held to at least 1 ms, which keeps the divisor above zero. At 48000 Hz
        // stereo, an attack of 10 ms spans 960 samples and gives a coefficient of about 0.99896.
        attack_coef_ = std::exp(-1.0f / (r * std::max(gate_->attack / 1000.0f, 0.001f)));
        release_coef_ = std::exp(-1.0f / (r * std::max(gate_->release / 1000.0f, 0.001f)));
        float hold = std::trunc(r * gate_->hold / 1000.0f);
        hold_length_ = hold > 0 ? uint64_t(hold) : 0;
        gate_active_ = true;
    } else {
        gate_active_ = false;
        // The gain goes back to 1 so that a gate switched on again starts open rather than from an
        // old, closed level.
        gate_gain_ = 1.0f;
    }
}

bool DynamicAudioFilter::eq_changed(const LiveAudioConfig& live) const noexcept {
    if (live.eq_enabled.value_or(false) != eq_enabled_) return true;
    if (live.eq.has_value() != eq_present_) return true;
    if (!live.eq) return false;
    for (size_t i = 0; i < eq_bands_.size(); ++i) {
        const auto& band = band_of(*live.eq, i);
        const AppliedBand& applied = eq_bands_[i];
        if (band.has_value() != applied.present) return true;
        if (!band) continue;
        if (band->freq != applied.freq || band->gain != applied.gain || band->enabled != applied.enabled) return true;
        if (band->type.has_value() != applied.has_type) return true;
        if (band->type && text_hash(*band->type) != applied.type_hash) return true;
    }
    return false;
}

void DynamicAudioFilter::apply_eq(const LiveAudioConfig& live, const PreparedEq& prepared) noexcept {
    if (!eq_changed(live)) return;
    eq_enabled_ = live.eq_enabled.value_or(false);
    eq_present_ = live.eq.has_value();
    for (size_t i = 0; i < eq_bands_.size(); ++i) {
        // Starts from an empty record, so a band that was removed leaves no old values for
        // eq_changed() to compare with.
        AppliedBand applied;
        if (live.eq) {
            if (const auto& band = band_of(*live.eq, i)) {
                applied.present = true;
                applied.freq = band->freq;
                applied.gain = band->gain;
                applied.enabled = band->enabled;
                applied.has_type = band->type.has_value();
                applied.type_hash = band->type ? text_hash(*band->type) : 0;
            }
        }
        eq_bands_[i] = applied;
    }

    // Only coefficients change; the stages keep their state. They come
    // worked out with the settings when they were prepared for this rate;
    // only settings nobody prepared (a filter made on its own) are worked
    // out here.
    const bool ready = prepared.rate == sample_rate_;
    for (size_t i = 0; i < stages_.size(); ++i) {
        Stage& st = stages_[i];
        const AppliedBand& band = eq_bands_[i];
        std::optional<BiquadCoefficients> c;
        if (ready) c = prepared.stages[i];
        else if (eq_present_ && eq_enabled_ && band.present && band.enabled != false)
            c = stage_coefficients(EqSlot(i), band.freq, band.gain, float(sample_rate_));
        st.c = c.value_or(BiquadCoefficients{});
        st.active = c.has_value();
    }
}

}  // namespace orb::audio
