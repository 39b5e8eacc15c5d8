#include "audio/sessions.h"

#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include "audio/cache.h"
#include "audio/filter.h"
#include "audio/json_numbers.h"
#include "audio/live_settings.h"
#include "audio/output.h"
#include "audio/spectrum.h"
#include "audio/stop_flag.h"

namespace orb::audio {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWaitStep = std::chrono::milliseconds(10);
constexpr const char* kFftEvent = "fft_data";

// Counts the session threads, so that tests and process exit can wait for them.
struct SessionThreads {
    std::mutex mutex;
    std::condition_variable idle;
    size_t running = 0;

};
// Leaked on purpose: a detached session thread may still finish after exit began.
SessionThreads& session_threads() {
    static auto* threads = new SessionThreads;
    return *threads;
}

// Where session threads wait between their checks; a stop wakes them early.
struct StopBell {
    std::mutex mutex;
    std::condition_variable rung;
};
StopBell& stop_bell() {
    static auto* bell = new StopBell;
    return *bell;
}

// Sleeps one wait step, or less when the stop generation moves on.
void wait_step(uint64_t generation) {
    auto& bell = stop_bell();
    std::unique_lock lock(bell.mutex);
    bell.rung.wait_for(lock, kWaitStep, [&] { return STOP_FLAG.load(std::memory_order_seq_cst) != generation; });
}

// At exit: stop every session and give them a moment to close their devices.
struct StopSessionsAtExit {
    ~StopSessionsAtExit() {
        stop_all_audio();
        wait_for_sessions(std::chrono::seconds(2));
    }
};

void report_error(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// The session thread: one play request from arrival to its end.
void run_session(const PlayAudioRequest& request, uint64_t generation, Clock::time_point arrival,
                 bridge::EventChannel* events) {
    auto backend = output_backend();
    auto device = backend->find_output(request.device_id);
    if (!device) return report_error(kDeviceNotFoundText);

    auto opened = backend->open_stream(*device);
    if (auto* error = std::get_if<std::string>(&opened))
        return report_error(std::string(kOpenStreamFailedText) + " " + *error);
    std::unique_ptr<OutputStream> stream = std::move(std::get<0>(opened));

    auto created = stream->create_sink();
    if (auto* error = std::get_if<std::string>(&created))
        return report_error(std::string(kCreateSinkFailedText) + " " + *error);
    std::unique_ptr<OutputSink> sink = std::move(std::get<0>(created));

    auto cached = get_cached_audio(request.file_path);
    if (auto* error = std::get_if<std::string>(&cached))
        return report_error(std::string(kLoadAudioFailedText) + " " + *error);
    SharedAudio audio = std::move(std::get<SharedAudio>(cached));

    auto settings = std::make_shared<LiveSettings>(request.settings);
    register_live_session(request.session_id, settings);

    // Count the thread's own late start into the offset, so the sound stays
    // where the UI's clock expects it.
    const double late = seconds_since(arrival);
    const double start = std::max(0.0, late + std::max(0.0, request.offset_secs.value_or(0.0)));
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
    const double skip_frames = std::trunc(start * double(audio->sample_rate));
    const double skip = skip_frames * double(audio->channels);
    const size_t first = skip < double(total) ? size_t(skip) : total;

    const double limit = request.duration_secs ? std::max(0.0, *request.duration_secs) : INFINITY;
    auto should_end = [&] {
        return seconds_since(arrival) > limit || STOP_FLAG.load(std::memory_order_seq_cst) != generation;
    };

    auto mailbox = std::make_shared<SpectrumMailbox>();
    auto emit_waiting_spectra = [&] {
        if (!events) return;
        mailbox->drain([&](const SpectrumBins& bins) {
            emit_spectrum(*events, request.session_id, bins.data(), bins.size());
        });
    };

    // Nothing to play, or stopped before a sound: do not open the device.
    if (first < total && !should_end()) {
        auto filter = std::make_shared<DynamicAudioFilter>(audio, first, settings,
                                                           events ? mailbox : std::shared_ptr<SpectrumSink>());
        if (auto error = sink->append(std::move(filter))) {
            report_error(std::string(kOpenStreamFailedText) + " " + *error);
        } else {
            while (sink->queued() > 0 && !should_end()) {
                emit_waiting_spectra();
                wait_step(generation);
            }
            emit_waiting_spectra();
        }
    }

    unregister_live_session(request.session_id, settings);
    sink.reset();  // silences the session at once
    stream.reset();
}

}  // namespace

void stop_all_audio() {
    STOP_FLAG.fetch_add(1, std::memory_order_seq_cst);
    // Taking the lock orders the increment before any waiter's next look.
    auto& bell = stop_bell();
    { std::lock_guard lock(bell.mutex); }
    bell.rung.notify_all();
}

void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count) {
    nlohmann::ordered_json payload;
    payload["session_id"] = session_id;
    auto& array = payload["bins"] = nlohmann::ordered_json::array();
    for (size_t i = 0; i < count; ++i) array.push_back(f32_json(bins[i]));
    events.emit(kFftEvent, payload);
}

bool start_session(PlayAudioRequest request, bridge::EventChannel* events) {
    static StopSessionsAtExit stop_at_exit;
    const uint64_t generation = STOP_FLAG.load(std::memory_order_seq_cst);
    const auto arrival = Clock::now();
    auto& threads = session_threads();
    {
        std::lock_guard lock(threads.mutex);
        ++threads.running;
    }
    auto finished = [&threads] {
        std::lock_guard lock(threads.mutex);
        if (--threads.running == 0) threads.idle.notify_all();
    };
    try {
        std::thread([request = std::move(request), generation, arrival, events, finished]() {
            try {
                run_session(request, generation, arrival, events);
            } catch (const std::exception& e) {
                report_error(e.what());
            } catch (...) {
            }
            finished();
        }).detach();
    } catch (const std::system_error&) {
        finished();
        return false;
    }
    return true;
}

size_t running_sessions() {
    auto& threads = session_threads();
    std::lock_guard lock(threads.mutex);
    return threads.running;
}

bool wait_for_sessions(std::chrono::milliseconds timeout) {
    auto& threads = session_threads();
    std::unique_lock lock(threads.mutex);
    return threads.idle.wait_for(lock, timeout, [&] { return threads.running == 0; });
}

}  // namespace orb::audio
