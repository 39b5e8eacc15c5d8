/*
 * Mixes voices into one 16-bit stream and connects that stream to an output device. The
 * controlling side claims a slot, queues a plan in it, may ask for a stop, and releases the slot
 * once it is done; the pulling side calls read, which mixes in passes and advances a frame clock.
 * The two sides meet in atomics, above all the slot's state, whose change hands the voice's other
 * fields across. Starts, ends and stops are absolute frames on that clock. The output object keeps
 * one mixing core across reconnections.
 */
#include "audio/mixer.h"

#include <algorithm>
#include <cmath>

#include "audio/engine.h"

namespace orb::audio {

namespace {
// The rate an output runs at when its device names none.
constexpr unsigned kDefaultRate = 48000;
constexpr unsigned kMaxChannels = 8;
}  // namespace

// At least one channel is kept, so read can divide by the count. The buffers get their full size
// here, and a pass only reuses them.
MixerCore::MixerCore(unsigned channels, unsigned rate)
    : channels_(std::clamp(channels, 1u, kMaxChannels)),
      rate_(rate ? rate : kDefaultRate),
      slots_(new Voice[kMaxVoices]),
      sum_(kMaxMixFrames * channels_, 0),
      scratch_(kMaxMixFrames * channels_, 0) {}

size_t MixerCore::read(int16_t* out, size_t count) noexcept {
    const size_t frames = count / channels_;
    for (size_t done = 0; done < frames;) {
        const size_t n = std::min(frames - done, kMaxMixFrames);
        mix(out + done * channels_, n);
        done += n;
    }
    // `count` is in samples, not frames: with 2 channels and a count of 7, three frames are mixed
    // and the seventh sample is zeroed.
    std::fill(out + frames * channels_, out + count, int16_t(0));
    return count;
}

void MixerCore::mix(int16_t* out, size_t frames) noexcept {
    const uint64_t first = clock_.load(std::memory_order_relaxed);
    // Published before the queue is looked at: a voice queued after this
    // store and found below still starts at or after it (mixer.h).
    horizon_.store(first + frames);
    std::fill(sum_.begin(), sum_.begin() + long(frames * channels_), 0);
    size_t playing = 0;
    for (size_t i = 0; i < kMaxVoices; ++i) {
        Voice& v = slots_[i];
        int state = v.state.load();
        if (state == kQueued) {
            // The plain fade fields belong to the mixing side, so they are reset here and not in
            // queue, which sets only the plan and the atomics.
            v.begun = false;
            v.seen_stop = kNoFrame;
            v.fading = v.prev_fading = false;
            v.state.store(kPlaying);
            state = kPlaying;
        }
        if (state != kPlaying) continue;
        render(v, first, frames);
        if (v.state.load(std::memory_order_relaxed) == kPlaying) ++playing;
    }
    // Clipping waits until every voice is summed in 32 bits: 30000 + 10000 - 15000 comes out as
    // 25000, where clipping after each voice would give 17767.
    for (size_t i = 0; i < frames * channels_; ++i) out[i] = int16_t(std::clamp(sum_[i], -32768, 32767));
    voices_.store(playing, std::memory_order_relaxed);
    clock_.store(first + frames, std::memory_order_release);
}

// Fade position at a frame, from 1 (untouched) down to 0 (ended), falling linearly before the
// curve is applied. A fade from frame 100 to 300 starting at 1 gives 0.5 at 200. A zero-length
// fade returns 0 before the division is reached.
double MixerCore::fade_u(const Voice& v, uint64_t frame) noexcept {
    auto along = [frame](bool on, uint64_t from, uint64_t to, double u) {
        if (!on || frame < from) return 1.0;
        if (frame >= to) return 0.0;
        return u * double(to - frame) / double(to - from);
    };
    if (v.fading && frame >= v.fade_from) return along(true, v.fade_from, v.fade_to, v.u_from);
    return along(v.prev_fading, v.prev_from, v.prev_to, v.prev_u);
}

void MixerCore::render(Voice& v, uint64_t first, size_t frames) noexcept {
    const uint64_t end = first + frames;
    VoicePlan& p = v.plan;

    // A stop asked for since the last pass, whose frame is due by this
    // pass's end. The fade it asks for replaces the running one only when it
    // ends the sound sooner, and carries on from the level reached.
    const uint64_t stop_at = v.stop_frame.load(std::memory_order_acquire);
    // A stop due after this pass stays unseen and is looked at again in the next one.
    if (stop_at != v.seen_stop && stop_at < end) {
        v.seen_stop = stop_at;
        // A stop whose frame has already passed fades from the start of this pass, at its full
        // length.
        const uint64_t at = std::max(stop_at, first);
        const uint64_t fade = v.stop_fade.load(std::memory_order_relaxed);
        const uint64_t to = at + fade;
        if (!v.fading || to < v.fade_to) {
            const double u = fade_u(v, at);
            // The replaced fade is kept because frames of this pass before `at` still follow it.
            v.prev_fading = v.fading;
            v.prev_from = v.fade_from, v.prev_to = v.fade_to, v.prev_u = v.u_from;
            v.fading = true;
            v.fade_from = at, v.fade_to = to, v.u_from = u;
        }
    }

    uint64_t from = first;
    if (!v.begun) {
        if (p.start_frame >= end) {
            // Stopped before its start: it never sounds.
            if (v.fading && v.fade_to <= p.start_frame) v.state.store(kDone, std::memory_order_release);
            return;
        }
        from = std::max(p.start_frame, first);
        v.begun = true;
        v.started.store(from, std::memory_order_release);
        // A voice that must keep step but starts late reads and discards what it missed: planned
        // for frame 1000 and first mixed at 1480, it drops 480 frames. Without in_step it plays
        // from its beginning, only later.
        for (uint64_t missed = p.in_step ? from - p.start_frame : 0; missed > 0;) {
            const size_t k = size_t(std::min<uint64_t>(missed, kMaxMixFrames));
            if (!p.sound->fill(scratch_.data(), k)) {
                v.state.store(kDone, std::memory_order_release);
                return;
            }
            missed -= k;
        }
    }
    // Taking at least `from` keeps the unsigned length below from wrapping when the end has
    // already passed: end 500 with from 800 gives zero frames.
    uint64_t to = std::min(end, std::max(from, p.end_frame));
    if (v.fading) to = std::min(to, std::max(from, v.fade_to));

    bool more = true;
    const size_t n = size_t(to - from);
    if (n > 0) {
        more = p.sound->fill(scratch_.data(), n);
        int32_t* sum = sum_.data() + (from - first) * channels_;
        const int16_t* s = scratch_.data();
        if (!v.fading && !v.prev_fading) {
            for (size_t i = 0; i < n * channels_; ++i) sum[i] += s[i];
        } else {
            for (size_t f = 0; f < n; ++f) {
                const float g = fade_shape(p.curve, float(fade_u(v, from + f)));
                for (unsigned c = 0; c < channels_; ++c)
                    sum[f * channels_ + c] += int32_t(float(s[f * channels_ + c]) * g);  // truncates toward zero
            }
        }
    }
    if (!more || to >= p.end_frame || (v.fading && to >= v.fade_to)) v.state.store(kDone, std::memory_order_release);
}

std::optional<size_t> MixerCore::claim() {
    for (size_t i = 0; i < kMaxVoices; ++i) {
        int expected = kFree;
        // The exchange succeeds for a single caller, so two claims cannot get the same slot. A
        // claimed slot is skipped by mix until it is queued.
        if (slots_[i].state.compare_exchange_strong(expected, kClaimed)) return i;
    }
    return std::nullopt;
}

void MixerCore::unclaim(size_t slot) { slots_[slot].state.store(kFree); }

void MixerCore::queue(size_t slot, VoicePlan plan) {
    Voice& v = slots_[slot];
    v.plan = std::move(plan);
    v.started.store(kNoFrame, std::memory_order_relaxed);
    v.stop_fade.store(0, std::memory_order_relaxed);
    v.stop_frame.store(kNoFrame, std::memory_order_relaxed);
    // Stored last, since from here on the mixing side may read the plan and the stop fields.
    v.state.store(kQueued);
}

std::optional<uint64_t> MixerCore::started_frame(size_t slot) const {
    const uint64_t f = slots_[slot].started.load(std::memory_order_acquire);
    if (f == kNoFrame) return std::nullopt;
    return f;
}

void MixerCore::stop(size_t slot, uint64_t frame, uint64_t fade_frames) {
    Voice& v = slots_[slot];
    const uint64_t old = v.stop_frame.load(std::memory_order_relaxed);
    // A later request counts only if it ends the sound sooner. With a stop at 1000 fading over
    // 500, one at 1200 over 300 also ends at 1500 and is ignored; one at 1200 over 100 replaces
    // it.
    if (old != kNoFrame && old + v.stop_fade.load(std::memory_order_relaxed) <= frame + fade_frames) return;
    // The fade first: an audio thread that sees the new frame sees its fade.
    v.stop_fade.store(fade_frames, std::memory_order_relaxed);
    v.stop_frame.store(frame, std::memory_order_release);
}

bool MixerCore::done(size_t slot) const { return slots_[slot].state.load(std::memory_order_acquire) == kDone; }

// Meant for a slot that is done or was never queued, as a playing voice still uses its plan. The
// plan goes back to the caller, and the slot becomes free only after it is emptied, so a new claim
// cannot meet the old plan.
VoicePlan MixerCore::release(size_t slot) {
    VoicePlan plan = std::move(slots_[slot].plan);
    slots_[slot].plan = {};
    slots_[slot].state.store(kFree, std::memory_order_release);
    return plan;
}

// Requires that nothing is calling read: the state is checked and stored in two steps, and a
// running pass could still be using the voice. Marking voices done lets their owners release them
// without another pass.
void MixerCore::end_all_unpulled() {
    for (size_t i = 0; i < kMaxVoices; ++i) {
        const int s = slots_[i].state.load();
        if (s == kQueued || s == kPlaying) slots_[i].state.store(kDone);
    }
    voices_.store(0, std::memory_order_relaxed);
}

// ---- OutputMixer ------------------------------------------------------------

Result<std::unique_ptr<OutputMixer>> OutputMixer::open(OutputBackend& backend, const std::string& device_id,
                                                       Options options) {
    auto device = backend.find_output(device_id);
    if (!device) return fail(kDeviceNotFoundText);
    std::unique_ptr<OutputMixer> m(new OutputMixer);
    m->device_id_ = device_id;
    m->options_ = options;
    m->core_ = std::make_shared<MixerCore>(device->channels, device->preferred_rate);
    if (auto connected = m->connect(backend, *device); !connected) return fail(connected.error());
    return m;
}

OutputMixer::~OutputMixer() { close(); }

void OutputMixer::close() {
    // The sink goes before the stream that created it.
    sink_.reset();
    stream_.reset();
}

Result<void> OutputMixer::reopen(OutputBackend& backend) {
    // The old stream is closed before the device is looked up, so a failure leaves no stream open.
    // The core survives with its clock and voices.
    close();
    auto device = backend.find_output(device_id_);
    if (!device) return fail(kDeviceNotFoundText);
    return connect(backend, *device);
}

Result<void> OutputMixer::connect(OutputBackend& backend, OutputDevice device) {
    device.buffer_ms = options_.buffer_ms;
    auto opened = backend.open_stream(device);
    if (!opened) return fail(std::string(kOpenStreamFailedText) + " " + opened.error());
    auto stream = std::move(opened).value();
    auto created = stream->create_sink();
    if (!created) return fail(std::string(kCreateSinkFailedText) + " " + created.error());
    auto sink = std::move(created).value();
    if (auto appended = sink->append(core_); !appended)
        return fail(std::string(kOpenStreamFailedText) + " " + appended.error());
    // Members are set only once every step has worked; on an earlier return the local sink and
    // stream are destroyed, in that order.
    stream_ = std::move(stream);
    sink_ = std::move(sink);
    return {};
}

}  // namespace orb::audio
