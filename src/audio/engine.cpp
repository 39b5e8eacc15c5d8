#include "audio/engine.h"

#include <pthread.h>

#include <array>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>

#include "audio/filter.h"
#include "audio/format_converter.h"
#include "audio/json_numbers.h"
#include "audio/mixer.h"
#include "audio/output.h"
#include "audio/sound_server.h"
#include "audio/spectrum.h"
#include "logging/logger.h"

namespace orb::audio {

namespace {

using Clock = std::chrono::steady_clock;
// The service thread's step while voices sound: how soon spectra go out and
// an ended voice is let go.
constexpr auto kServiceTick = std::chrono::milliseconds(10);
// A broken output is tried again this often, for this long; after that its
// voices end, and the next play on it tries once more.
constexpr auto kReopenEvery = std::chrono::milliseconds(250);
constexpr auto kReopenPatience = std::chrono::seconds(5);
constexpr auto kExitWait = std::chrono::seconds(2);
// How long a play with a start time waits to learn its frame, in the rare
// case that the audio thread passed the frame while the voice was queued.
constexpr auto kStartedWait = std::chrono::milliseconds(500);
constexpr const char* kFftEvent = "fft_data";
constexpr const char* kGaveUpText = "Audio output could not be opened again; its sessions ended: ";

// A session that cannot play writes its one line to standard error, and says
// so in the log too, where the user looks.
void report_error(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    ORB_LOG_ERROR(kAudioLogTarget, line);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

uint64_t frames_at(double secs, double rate) {
    const double f = std::round(secs * rate);
    return f > 0 ? uint64_t(f) : 0;
}

unsigned clamp_buffer_ms(unsigned ms) { return std::clamp(ms, kMinBufferMs, kMaxBufferMs); }

// The engine's side of a mixer slot.
struct Owner {
    bool used = false;
    std::string session_id;
    SharedLiveSettings settings;
    std::shared_ptr<SpectrumMailbox> mailbox;
    bridge::EventChannel* events = nullptr;
};

struct Output {
    std::unique_ptr<OutputMixer> mixer;
    std::array<Owner, kMaxVoices> owners;
    std::optional<Clock::time_point> broken_since, last_try;
    bool given_up = false;
};

// A play on its way to its voice.
struct Pending {
    PlayAudioRequest request;
    Clock::time_point arrival;
    uint64_t generation = 0;
    SharedLiveSettings settings;
    bridge::EventChannel* events = nullptr;
};

OutputStatus status_of(const Output& o) {
    OutputStatus s;
    MixerCore& core = o.mixer->core();
    s.device_id = o.mixer->device_id();
    s.rate = core.sample_rate();
    s.channels = core.channels();
    s.time_secs = double(core.horizon()) / double(s.rate);
    s.voices = core.voices();
    s.streaming = o.mixer->healthy();
    s.latency_secs = o.mixer->latency_secs();
    return s;
}

}  // namespace

struct AudioEngine::Shared {
    explicit Shared(Options options)
        : backend(options.backend ? std::move(options.backend) : make_host_output_backend()),
          buffer_ms(clamp_buffer_ms(options.buffer_ms)),
          pool(options.decode_threads),
          cache(pool) {}
    // The pool's threads use the cache: they stop before it goes.
    ~Shared() { pool.close(); }

    // The engine's lock: the live-session table, the outputs and their
    // owners, the session count, the backend slot. Never taken by an audio thread.
    mutable std::mutex mutex;
    std::shared_ptr<OutputBackend> backend;
    unsigned buffer_ms;
    std::map<std::string, SharedLiveSettings> live;  // session id -> the newest session's settings
    std::map<std::string, std::unique_ptr<Output>> outputs;
    size_t sessions = 0;  // voices not yet let go, and plays waiting for their file's decode
    mutable std::condition_variable idle;  // rung when the last session ends
    std::condition_variable wake;          // wakes the service thread
    bool quit = false;     // the service thread ends
    bool closing = false;  // the engine goes: nothing more is placed
    std::atomic<uint64_t> generation{0};
    std::thread service;

    DecodePool pool;
    AudioCache cache;

    void unregister_locked(const std::string& id, const SharedLiveSettings& own) {
        auto it = live.find(id);
        if (it != live.end() && it->second == own) live.erase(it);
    }
    void session_ended_locked() {
        if (--sessions == 0) idle.notify_all();
    }

    // The output of `device_id`, opened on first use. Lock held.
    Result<Output*> output_locked(const std::string& device_id) {
        if (auto it = outputs.find(device_id); it != outputs.end()) {
            Output& o = *it->second;
            if (!o.given_up) return &o;  // open, or being reopened: its voices wait for it
            if (auto again = o.mixer->reopen(*backend); !again) return fail(again.error());
            o.given_up = false;
            o.broken_since.reset();
            return &o;
        }
        auto opened = OutputMixer::open(*backend, device_id, {buffer_ms});
        if (!opened) return fail(opened.error());
        auto o = std::make_unique<Output>();
        o->mixer = std::move(opened).value();
        Output* out = o.get();
        outputs.emplace(device_id, std::move(o));
        return out;
    }

    Result<std::optional<VoiceStart>> place(Pending p, Result<SharedAudio> cached);
    void serve();
    void look_after_locked(Output& o, Clock::time_point now);
};

// Builds the voice and queues it on its output. Any thread but an audio thread.
Result<std::optional<VoiceStart>> AudioEngine::Shared::place(Pending p, Result<SharedAudio> cached) {
    const PlayAudioRequest& request = p.request;
    std::unique_lock lock(mutex);
    bool counted = true;
    auto finish = [&] {
        if (!counted) return;
        counted = false;
        unregister_locked(request.session_id, p.settings);
        session_ended_locked();
    };
    auto it = outputs.find(request.device_id);
    if (closing || it == outputs.end() || p.generation != generation.load()) {
        finish();  // stopped before it sounded
        return std::optional<VoiceStart>{};
    }
    if (!cached) {
        finish();
        lock.unlock();
        report_error(std::string(kLoadAudioFailedText) + " " + cached.error());
        return std::optional<VoiceStart>{};
    }
    SharedAudio audio = std::move(cached).value();
    Output& o = *it->second;
    MixerCore& core = o.mixer->core();
    const double rate = double(core.sample_rate());

    // On the output's clock: the asked-for frame, and the earliest the
    // audio thread can still start a voice on.
    const uint64_t horizon = core.horizon();
    const uint64_t asked = request.start_time ? frames_at(*request.start_time, rate) : horizon;
    const uint64_t at = std::max(asked, horizon);
    // How late the voice is against its time: with a start time, by the
    // output's clock; without, since the command arrived (a wait for its
    // file's decode). The late part is skipped, so the sound stays where
    // the caller's clock expects it.
    const double late = request.start_time ? double(at - asked) / rate : seconds_since(p.arrival);
    const double offset = std::max(0.0, request.offset_secs.value_or(0.0));
    const double start = std::max(0.0, late + offset);
    std::string duration_text = "none";
    if (request.duration_secs) {
        char text[32];
        std::snprintf(text, sizeof text, "%.3f", *request.duration_secs);
        duration_text = text;
    }
    std::printf("PLAY_AUDIO: Session %s, Offset %.3f, Duration %s\n", request.session_id.c_str(), start,
                duration_text.c_str());
    std::fflush(stdout);

    std::optional<VoiceStart> answer;
    if (request.start_time) answer = VoiceStart{double(asked) / rate, double(at - asked) / rate};

    // Start on a whole frame; a start past the end plays nothing.
    const size_t total = audio->samples.size();
    const size_t channels = std::max<size_t>(audio->channels, 1);
    // (A hair over, so that a start of whole frames is not lost to rounding.)
    const double skip = std::trunc(start * double(audio->sample_rate) + 1e-7) * double(channels);
    const size_t first = skip < double(total) ? size_t(skip) : total;
    // The duration counts from the start time, or from the command's arrival.
    const double left = request.duration_secs ? std::max(0.0, *request.duration_secs) - late : INFINITY;
    if (first >= total || !(left > 0)) {
        finish();
        return answer;
    }

    auto slot = core.claim();
    if (!slot) {
        finish();
        return fail(kTooManyVoicesText);
    }
    const uint64_t file_frames = total / channels;
    const uint64_t offset_frame =
        uint64_t(std::min(std::trunc(offset * double(audio->sample_rate)), double(file_frames)));
    FadePlan fades = plan_fades(request.fades, audio->sample_rate, file_frames, offset_frame, first / channels,
                                request.duration_secs);
    p.settings->prepare_for(audio->sample_rate);  // coefficients from here on, not on the audio thread
    auto mailbox = p.events ? std::make_shared<SpectrumMailbox>() : nullptr;
    auto filter = std::make_shared<DynamicAudioFilter>(audio, first, p.settings, mailbox, fades);
    auto sound = FormatConverter::make(std::move(filter), core.channels(), core.sample_rate(), kMaxMixFrames);
    if (!sound) {
        core.unclaim(*slot);
        finish();
        lock.unlock();
        report_error(std::string(kOpenStreamFailedText) + " " + sound.error());
        return answer;
    }
    VoicePlan plan;
    plan.sound = std::move(sound).value();
    plan.start_frame = at;
    plan.in_step = request.start_time.has_value();
    if (request.duration_secs) plan.end_frame = at + frames_at(left, rate);
    plan.curve = request.fades.curve;
    o.owners[*slot] = Owner{true, request.session_id, p.settings, mailbox, p.events};
    counted = false;  // the voice's now; the service thread ends it
    core.queue(*slot, std::move(plan));
    wake.notify_one();
    if (!answer || at >= core.horizon()) return answer;

    // The audio thread began the buffer holding `at` while the voice was
    // being queued: it starts with the next one. Ask it which.
    const auto own = p.settings;
    for (auto until = Clock::now() + kStartedWait; Clock::now() < until;) {
        if (o.owners[*slot].settings != own) break;  // already over and let go
        if (auto started = core.started_frame(*slot)) {
            answer->late_secs = double(*started - asked) / rate;
            break;
        }
        lock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lock.lock();
    }
    return answer;
}

// An output whose stream broke: tried again every kReopenEvery; after
// kReopenPatience its voices end. Lock held (a reopening is a few round
// trips to the server).
void AudioEngine::Shared::look_after_locked(Output& o, Clock::time_point now) {
    if (o.given_up || o.mixer->healthy()) return;
    if (!o.broken_since) o.broken_since = now;
    if (!o.last_try || now - *o.last_try >= kReopenEvery) {
        o.last_try = now;
        if (o.mixer->reopen(*backend)) {
            o.broken_since.reset();
            return;
        }
    }
    if (now - *o.broken_since >= kReopenPatience) {
        o.mixer->close();
        o.mixer->core().end_all_unpulled();
        o.given_up = true;
        ORB_LOG_WARN(kAudioLogTarget, std::string(kGaveUpText) + o.mixer->device_id());
    }
}

void AudioEngine::Shared::serve() {
    struct Spectrum {
        bridge::EventChannel* events;
        std::string session_id;
        SpectrumBins bins;
    };
    std::vector<Spectrum> spectra;
    std::vector<VoicePlan> ended;
    std::unique_lock lock(mutex);
    while (!quit) {
        bool busy = false;
        const auto now = Clock::now();
        for (auto& [id, output] : outputs) {
            Output& o = *output;
            look_after_locked(o, now);
            if (!o.given_up && !o.mixer->healthy()) busy = true;
            MixerCore& core = o.mixer->core();
            for (size_t i = 0; i < kMaxVoices; ++i) {
                Owner& w = o.owners[i];
                if (!w.used) continue;
                busy = true;
                const bool done = core.done(i);  // before the drain: its last spectra are in by then
                if (w.mailbox && w.events) {
                    w.mailbox->drain([&](const SpectrumBins& bins) { spectra.push_back({w.events, w.session_id, bins}); });
                }
                if (!done) continue;
                ended.push_back(core.release(i));
                unregister_locked(w.session_id, w.settings);
                w = Owner{};
                session_ended_locked();
            }
        }
        if (!spectra.empty() || !ended.empty()) {
            lock.unlock();
            for (const auto& s : spectra) emit_spectrum(*s.events, s.session_id, s.bins.data(), s.bins.size());
            spectra.clear();
            ended.clear();  // the voices' memory goes here, off the audio thread
            lock.lock();
            continue;
        }
        if (busy) wake.wait_for(lock, kServiceTick);
        else wake.wait(lock);
    }
}

AudioEngine::AudioEngine() : AudioEngine(Options{}) {}

AudioEngine::AudioEngine(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {
    shared_->service = std::thread([shared = shared_.get()] {
        pthread_setname_np(pthread_self(), "orb-audio-svc");
        shared->serve();
    });
}

AudioEngine::~AudioEngine() {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    stop_all();
    // The decode under way finishes and places nothing; those waiting are dropped.
    shared_->pool.close();
    wait_for_sessions(kExitWait);
    {
        std::lock_guard lock(shared_->mutex);
        shared_->quit = true;
    }
    shared_->wake.notify_all();
    shared_->service.join();
    // The streams stop pulling before the voices go.
    std::lock_guard lock(shared_->mutex);
    for (auto& [id, o] : shared_->outputs) o->mixer->close();
}

AudioCache& AudioEngine::cache() { return shared_->cache; }

Result<std::optional<VoiceStart>> AudioEngine::start_session(PlayAudioRequest request, bridge::EventChannel* events) {
    Shared& sh = *shared_;
    if (request.start_time && !(*request.start_time >= 0)) return fail(kStartTimeText);  // NaN too
    auto p = std::make_shared<Pending>();
    p->arrival = Clock::now();
    p->settings = std::make_shared<LiveSettings>(request.settings);
    p->events = events;
    {
        std::unique_lock lock(sh.mutex);
        p->generation = sh.generation.load();
        auto output = sh.output_locked(request.device_id);
        if (!output) {
            lock.unlock();
            report_error(output.error());
            return std::optional<VoiceStart>{};
        }
        if (request.start_time) {
            MixerCore& core = output.value()->mixer->core();
            const double now = double(core.horizon()) / double(core.sample_rate());
            if (*request.start_time - now > kMaxStartAheadSecs) return fail(kStartTimeText);
        }
        // Registered now, so that an update sent right after reaches it.
        sh.live[request.session_id] = p->settings;
        ++sh.sessions;
    }
    p->request = std::move(request);
    // A play with a start time must say where it landed, so it waits for a
    // file still decoding; one without is placed when the decode ends.
    if (p->request.start_time) return sh.place(std::move(*p), sh.cache.get(p->request.file_path));
    // The engine closes the decode pool before it goes, so the engine outlives the call.
    auto ready = sh.cache.find_or_wait(p->request.file_path, [shared = &sh, p](Result<SharedAudio> audio) {
        auto placed = shared->place(std::move(*p), std::move(audio));
        if (!placed) report_error(placed.error());
    });
    if (!ready) return std::optional<VoiceStart>{};
    return sh.place(std::move(*p), std::move(*ready));
}

void AudioEngine::update_settings(const UpdateAudioSettingsRequest& request) {
    // An unknown session is no error: it may have ended already.
    if (auto settings = find_live_session(request.session_id)) settings->replace(request.settings);
}

void AudioEngine::stop_all(double fade_secs, std::optional<double> at_secs) {
    const double fade = clamp_fade_secs(fade_secs);
    Shared& sh = *shared_;
    bool stopping = false;
    {
        std::lock_guard lock(sh.mutex);
        sh.generation.fetch_add(1);
        for (auto& [id, o] : sh.outputs) {
            MixerCore& core = o->mixer->core();
            const double rate = double(core.sample_rate());
            const uint64_t horizon = core.horizon();
            // A stop must always stop: a time it cannot use means now.
            uint64_t frame = horizon;
            if (at_secs && *at_secs >= 0 && *at_secs - double(horizon) / rate <= kMaxStartAheadSecs)
                frame = std::max(horizon, frames_at(*at_secs, rate));
            const uint64_t fade_frames = frames_at(fade, rate);
            for (size_t i = 0; i < kMaxVoices; ++i)
                if (o->owners[i].used) {
                    core.stop(i, frame, fade_frames);
                    stopping = true;
                }
        }
    }
    // The service thread lets the stopped voices go; with none playing it
    // sleeps on, and a stop with nothing to stop costs no wake-up.
    if (stopping) sh.wake.notify_all();
}

uint64_t AudioEngine::stop_generation() const { return shared_->generation.load(); }

SharedLiveSettings AudioEngine::find_live_session(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->live.find(id);
    return it == shared_->live.end() ? nullptr : it->second;
}

size_t AudioEngine::running_sessions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->sessions;
}

bool AudioEngine::wait_for_sessions(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [&] { return shared_->sessions == 0; });
}

std::vector<OutputStatus> AudioEngine::outputs() const {
    std::lock_guard lock(shared_->mutex);
    std::vector<OutputStatus> out;
    for (const auto& [id, o] : shared_->outputs) out.push_back(status_of(*o));
    return out;
}

Result<OutputStatus> AudioEngine::output(const std::string& device_id) {
    std::lock_guard lock(shared_->mutex);
    auto o = shared_->output_locked(device_id);
    if (!o) return fail(o.error());
    return status_of(*o.value());
}

uint64_t AudioEngine::underruns() const { return backend()->underruns(); }

unsigned AudioEngine::buffer_ms() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->buffer_ms;
}

void AudioEngine::set_buffer_ms(unsigned ms) {
    std::lock_guard lock(shared_->mutex);
    ms = clamp_buffer_ms(ms);
    if (ms == shared_->buffer_ms) return;
    shared_->buffer_ms = ms;
    // Open outputs take it at once; one that cannot reopen is looked after
    // like any broken output.
    for (auto& [id, o] : shared_->outputs) {
        o->mixer->set_buffer_ms(ms);
        if (!o->given_up) (void)o->mixer->reopen(*shared_->backend);
    }
    shared_->wake.notify_all();
}

std::shared_ptr<OutputBackend> AudioEngine::backend() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->backend;
}

void AudioEngine::set_backend(std::shared_ptr<OutputBackend> backend) {
    std::lock_guard lock(shared_->mutex);
    shared_->backend = backend ? std::move(backend) : make_host_output_backend();
    // The open outputs belong to the old backend: their voices end, and the
    // next play on each opens it on the new one.
    for (auto& [id, o] : shared_->outputs) {
        o->mixer->close();
        o->mixer->core().end_all_unpulled();
        o->given_up = true;
    }
    shared_->wake.notify_all();
}

void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count) {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    auto& array = payload["bins"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(f32_json(bins[i]));
    events.emit(kFftEvent, payload);
}

}  // namespace orb::audio
