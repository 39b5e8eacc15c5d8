#include "audio/engine.h"

#include <pthread.h>

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "audio/filter.h"
#include "audio/json_numbers.h"
#include "audio/output.h"
#include "audio/sound_server.h"
#include "audio/spectrum.h"
#include "logging/logger.h"

namespace orb::audio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitStep = std::chrono::milliseconds(10);
constexpr auto kExitWait = std::chrono::seconds(2);
// How long past its stop fade a session waits for the sound to end before
// it drops its sink anyway (output buffering, a late audio thread).
constexpr double kStopFadeGraceSecs = 0.5;
constexpr const char* kFftEvent = "fft_data";


// A session that cannot play writes its one line to standard error, and says
// so in the log too, where the user looks.
void report_error(const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
    ORB_LOG_ERROR(kAudioLogTarget, line);
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

struct AudioEngine::Shared {
    explicit Shared(Options options)
        : backend(options.backend ? std::move(options.backend) : make_host_output_backend()),
          pool(options.decode_threads),
          cache(pool) {}
    // The pool's threads use the cache: they stop before it goes.
    ~Shared() { pool.close(); }

    // The engine's lock: the live-session table, the running sessions and
    // the backend slot. Held only for single look-ups and changes.
    mutable std::mutex mutex;
    std::shared_ptr<OutputBackend> backend;
    std::map<std::string, SharedLiveSettings> live;  // session id -> the newest session's settings
    std::set<std::shared_ptr<StopSignal>> running;   // one per session thread not yet finished
    mutable std::condition_variable idle;            // rung when the last session ends
    std::condition_variable stop_bell;               // rung by stop_all(), wakes waiting sessions
    std::atomic<uint64_t> generation{0};

    DecodePool pool;
    AudioCache cache;

    void unregister(const std::string& id, const SharedLiveSettings& own, const std::shared_ptr<StopSignal>& stop) {
        std::lock_guard lock(mutex);
        auto it = live.find(id);
        if (it != live.end() && it->second == own) live.erase(it);
        running.erase(stop);
        if (running.empty()) idle.notify_all();
    }

    // Sleeps one wait step, or less when the stop generation moves past `seen`.
    void wait_step(uint64_t seen) {
        std::unique_lock lock(mutex);
        stop_bell.wait_for(lock, kWaitStep, [&] { return generation.load() != seen; });
    }
};

namespace {

// One session, as its thread holds it.
struct Session {
    PlayAudioRequest request;
    Clock::time_point arrival;
    uint64_t generation = 0;
    SharedLiveSettings settings;
    std::shared_ptr<StopSignal> stop;
    bridge::EventChannel* events = nullptr;
};

// The session thread: one play request from arrival to its end.
void run_session(AudioEngine::Shared& shared, const Session& s) {
    const PlayAudioRequest& request = s.request;
    std::shared_ptr<OutputBackend> backend;
    {
        std::lock_guard lock(shared.mutex);
        backend = shared.backend;
    }
    auto device = backend->find_output(request.device_id);
    if (!device) return report_error(kDeviceNotFoundText);

    auto opened = backend->open_stream(*device);
    if (!opened)
        return report_error(std::string(kOpenStreamFailedText) + " " + opened.error());
    std::unique_ptr<OutputStream> stream = std::move(opened).value();

    auto created = stream->create_sink();
    if (!created)
        return report_error(std::string(kCreateSinkFailedText) + " " + created.error());
    std::unique_ptr<OutputSink> sink = std::move(created).value();

    // Waits only while this very file is still being decoded.
    auto cached = shared.cache.get(request.file_path);
    if (!cached)
        return report_error(std::string(kLoadAudioFailedText) + " " + cached.error());
    SharedAudio audio = std::move(cached).value();

    // Count the session's own late start into the offset, so the sound stays
    // where the UI's clock expects it. Nothing else holds a session up any
    // more (decodes of other files run apart), so this is its real wait.
    const double late = seconds_since(s.arrival);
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

    // Start on a whole frame; a start past the end plays nothing.
    const size_t total = audio->samples.size();
    const size_t channels = std::max<size_t>(audio->channels, 1);
    const double skip_frames = std::trunc(start * double(audio->sample_rate));
    const double skip = skip_frames * double(channels);
    const size_t first = skip < double(total) ? size_t(skip) : total;

    const double limit = request.duration_secs ? std::max(0.0, *request.duration_secs) : INFINITY;
    const bool stopped_before_sound = s.stop->requested();

    auto mailbox = std::make_shared<SpectrumMailbox>();
    auto emit_waiting_spectra = [&] {
        if (!s.events) return;
        mailbox->drain([&](const SpectrumBins& bins) {
            emit_spectrum(*s.events, request.session_id, bins.data(), bins.size());
        });
    };

    // Nothing to play, or stopped before a sound: do not open the device.
    if (first < total && !stopped_before_sound && seconds_since(s.arrival) <= limit) {
        const uint64_t file_frames = total / channels;
        const uint64_t offset_frame = uint64_t(std::min(std::trunc(offset * double(audio->sample_rate)),
                                                        double(file_frames)));
        FadePlan fades = plan_fades(request.fades, audio->sample_rate, file_frames, offset_frame, first / channels,
                                    request.duration_secs);
        auto filter = std::make_shared<DynamicAudioFilter>(audio, first, s.settings,
                                                           s.events ? mailbox : std::shared_ptr<SpectrumSink>(),
                                                           fades, s.stop);
        if (auto appended = sink->append(std::move(filter)); !appended) {
            report_error(std::string(kOpenStreamFailedText) + " " + appended.error());
        } else {
            uint64_t seen = s.generation;
            std::optional<Clock::time_point> fade_deadline;
            while (sink->queued() > 0 && seconds_since(s.arrival) <= limit) {
                if (s.stop->requested()) {
                    // A stop without a fade ends the session here; with one,
                    // the filter fades and ends the sound itself.
                    const double fade = clamp_fade_secs(s.stop->fade_secs());
                    if (fade <= 0) break;
                    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                       std::chrono::duration<double>(fade + kStopFadeGraceSecs));
                    if (!fade_deadline || deadline < *fade_deadline) fade_deadline = deadline;
                    if (Clock::now() >= *fade_deadline) break;
                }
                emit_waiting_spectra();
                shared.wait_step(seen);
                seen = shared.generation.load();
            }
            emit_waiting_spectra();
        }
    }

    sink.reset();  // silences the session at once
    stream.reset();
}

}  // namespace

AudioEngine::AudioEngine() : AudioEngine(Options{}) {}

AudioEngine::AudioEngine(Options options) : shared_(std::make_shared<Shared>(std::move(options))) {}

AudioEngine::~AudioEngine() {
    stop_all();
    wait_for_sessions(kExitWait);
}

AudioCache& AudioEngine::cache() { return shared_->cache; }

bool AudioEngine::start_session(PlayAudioRequest request, bridge::EventChannel* events) {
    Session session;
    session.arrival = Clock::now();
    session.settings = std::make_shared<LiveSettings>(request.settings);
    session.stop = std::make_shared<StopSignal>();
    session.events = events;
    const std::string id = request.session_id;
    {
        std::lock_guard lock(shared_->mutex);
        session.generation = shared_->generation.load();
        shared_->live[id] = session.settings;
        shared_->running.insert(session.stop);
    }
    session.request = std::move(request);
    auto settings = session.settings;
    auto stop = session.stop;
    try {
        std::thread([shared = shared_, session = std::move(session)]() {
            pthread_setname_np(pthread_self(), "orb-session");
            try {
                run_session(*shared, session);
            } catch (const std::exception& e) {
                report_error(e.what());
            } catch (...) {
            }
            shared->unregister(session.request.session_id, session.settings, session.stop);
        }).detach();
    } catch (const std::system_error&) {
        shared_->unregister(id, settings, stop);
        return false;
    }
    return true;
}

void AudioEngine::update_settings(const UpdateAudioSettingsRequest& request) {
    // An unknown session is no error: it may have ended already.
    if (auto settings = find_live_session(request.session_id)) settings->replace(request.settings);
}

void AudioEngine::stop_all(double fade_secs) {
    const double fade = clamp_fade_secs(fade_secs);
    {
        std::lock_guard lock(shared_->mutex);
        for (const auto& stop : shared_->running) stop->request(fade);
        shared_->generation.fetch_add(1);
    }
    shared_->stop_bell.notify_all();
}

uint64_t AudioEngine::stop_generation() const { return shared_->generation.load(); }

SharedLiveSettings AudioEngine::find_live_session(const std::string& id) const {
    std::lock_guard lock(shared_->mutex);
    auto it = shared_->live.find(id);
    return it == shared_->live.end() ? nullptr : it->second;
}

size_t AudioEngine::running_sessions() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->running.size();
}

bool AudioEngine::wait_for_sessions(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(shared_->mutex);
    return shared_->idle.wait_for(lock, timeout, [&] { return shared_->running.empty(); });
}

std::shared_ptr<OutputBackend> AudioEngine::backend() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->backend;
}

void AudioEngine::set_backend(std::shared_ptr<OutputBackend> backend) {
    std::lock_guard lock(shared_->mutex);
    shared_->backend = backend ? std::move(backend) : make_host_output_backend();
}

void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count) {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    auto& array = payload["bins"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(f32_json(bins[i]));
    events.emit(kFftEvent, payload);
}

}  // namespace orb::audio
