/*
 * Turns audio requests into calls on AudioEngine and packs what comes back as a bridge::Answer: an
 * engine error becomes a fail, a success an ok with or without JSON. Nothing is kept here between
 * calls; the state lives in the engine. Analysis is the one coroutine: it hands the path and a
 * progress callback to the engine's cache, suspends, and builds its answer once the handler is
 * posted back. The engine and the event channel are held by reference across that wait, so both
 * must outlive it.
 */
#include "audio/audio.h"

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "audio/cache.h"
#include "audio/json_numbers.h"
#include "audio/output.h"

namespace orb::audio {

namespace {
constexpr const char* kProgressEvent = "audio-progress";

// The id is copied into the callback, but the channel is captured by reference, so it must stay
// alive as long as the callback may be called.
ProgressFn progress_events(const std::string& id, bridge::EventChannel& events) {
    return [id, &events](double percent) {
        // An ordered_json keeps insertion order, so "id" is written before "progress".
        nlohmann::ordered_json payload;
        payload["id"] = id;
        payload["progress"] = percent;
        events.emit(kProgressEvent, payload);
    };
}

// The cache's analysis as an Asio operation: the handler resumes on its own
// executor, not on the decode-pool thread that finished the work.
template <class Token>
auto async_analyze(AudioCache& cache, std::string path, ProgressFn progress, Token&& token) {
    return boost::asio::async_initiate<Token, void(Result<AnalysedFile>)>(
        [&cache](auto handler, std::string path, ProgressFn progress) {
            // Must run before the handler is moved from below, since the executor is read from it.
            // The guard counts as outstanding work, so the executor's context does not run dry
            // while the decode is elsewhere.
            auto work = boost::asio::make_work_guard(boost::asio::get_associated_executor(handler));
            // The cache wants a copyable callback; the handler moves only.
            auto shared = std::make_shared<decltype(handler)>(std::move(handler));
            cache.analyze(path, std::move(progress), [shared, work](Result<AnalysedFile> outcome) mutable {
                auto executor = work.get_executor();
                // Posting, rather than calling the handler here, also means it never runs inside
                // the cache's callback.
                boost::asio::post(executor, [shared, outcome = std::move(outcome)]() mutable {
                    (*shared)(std::move(outcome));
                });
                // Released only after the post: the queued handler now keeps the context busy,
                // with no gap between the two.
                work.reset();
            });
        },
        token, std::move(path), std::move(progress));
}

// Kept out of the coroutine: g++ 12 mishandles temporaries made inside
// coroutine bodies.
bridge::Answer analysis_answer(const Result<AnalysedFile>& outcome) {
    if (!outcome) return bridge::Answer::fail(outcome.error());
    const AudioMetadata& meta = *outcome->metadata;
    bridge::Json waveform = bridge::Json::array();
    // The json type has no reserve of its own, so this reaches the array inside it. get_ref throws
    // unless the value really is an array, as it is here.
    waveform.get_ref<bridge::Json::array_t&>().reserve(meta.waveform.size());
    for (float v : meta.waveform) waveform.push_back(f32_json(v));
    bridge::Json answer = bridge::Json::object();
    answer["waveform"] = std::move(waveform);
    answer["duration_secs"] = meta.duration_secs;
    return bridge::Answer::ok(std::move(answer));
}

}  // namespace

boost::asio::awaitable<bridge::Answer> analyze_audio_file(AudioEngine& engine, AnalyzeAudioRequest request,
                                                          bridge::EventChannel& events) {
    ProgressFn progress = progress_events(request.id, events);
    Result<AnalysedFile> outcome =
        co_await async_analyze(engine.cache(), request.path, std::move(progress), boost::asio::use_awaitable);
    bridge::Answer answer = analysis_answer(outcome);
    co_return answer;
}

bridge::Answer play_audio(AudioEngine& engine, PlayAudioRequest request, bridge::EventChannel& events) {
    auto started = engine.start_session(std::move(request), &events);
    if (!started) return bridge::Answer::fail(started.error());
    // Two layers: the check above catches a failed start, while an empty value here is a start
    // with no schedule to report.
    if (!started.value()) return bridge::Answer::ok();
    bridge::Json answer = bridge::Json::object();
    answer["scheduledTime"] = started.value()->scheduled_secs;
    answer["lateSecs"] = started.value()->late_secs;
    return bridge::Answer::ok(std::move(answer));
}

bridge::Answer update_audio_settings(AudioEngine& engine, const UpdateAudioSettingsRequest& request) {
    engine.update_settings(request);
    return bridge::Answer::ok();
}

bridge::Answer stop_all_audio(AudioEngine& engine, const StopAllAudioRequest& request) {
    // A request without a fade stops with a fade of 0 seconds; the start time is passed on as it
    // came.
    engine.stop_all(request.fade_secs.value_or(0.0), request.start_time);
    return bridge::Answer::ok();
}

bridge::Answer get_audio_status(AudioEngine& engine, const AudioStatusRequest& request) {
    // Runs before any figure is read, and a failed open fails the whole request instead of giving
    // a partial status.
    if (request.device_id) {
        // Opens the output, so that a caller can learn its clock before the first play.
        if (auto opened = engine.output(*request.device_id); !opened) return bridge::Answer::fail(opened.error());
    }
    bridge::Json status = bridge::Json::object();
    status["underruns"] = engine.underruns();
    status["sessions"] = engine.running_sessions();
    status["bufferMs"] = engine.buffer_ms();
    bridge::Json outputs = bridge::Json::array();
    // Summed from the same list that fills "outputs", so the total matches its entries: outputs
    // with 2 and 3 voices give 5.
    size_t voices = 0;
    for (const OutputStatus& o : engine.outputs()) {
        bridge::Json j = bridge::Json::object();
        j["deviceId"] = o.device_id;
        j["time"] = o.time_secs;
        j["rate"] = o.rate;
        j["channels"] = o.channels;
        j["voices"] = o.voices;
        // Seconds become milliseconds, so 0.025 is sent as 25. An absent latency is sent as null,
        // which keeps it distinct from a measured 0.
        j["latencyMs"] = o.latency_secs ? bridge::Json(*o.latency_secs * 1000) : bridge::Json(nullptr);
        j["streaming"] = o.streaming;
        voices += o.voices;
        outputs.push_back(std::move(j));
    }
    status["voices"] = voices;
    status["outputs"] = std::move(outputs);
    return bridge::Answer::ok(std::move(status));
}

}  // namespace orb::audio
