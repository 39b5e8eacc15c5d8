#include "audio/audio.h"

#include "audio/cache.h"
#include "audio/json_numbers.h"
#include "audio/live_settings.h"
#include "audio/sessions.h"

namespace orb::audio {

namespace {
constexpr const char* kProgressEvent = "audio-progress";

// Kept out of the coroutine: g++ 12 mishandles temporaries made inside
// coroutine bodies.
bridge::Answer analyze(const AnalyzeAudioRequest& request, bridge::EventChannel& events) {
    auto progress = [&](double percent) {
        nlohmann::ordered_json payload;
        payload["id"] = request.id;
        payload["progress"] = percent;
        events.emit(kProgressEvent, payload);
    };
    auto outcome = analyze_into_cache(request.path, progress);
    if (auto* error = std::get_if<std::string>(&outcome)) return bridge::Answer::fail(*error);
    const auto& meta = std::get<AudioMetadata>(outcome);

    bridge::Json waveform = bridge::Json::array();
    waveform.get_ref<bridge::Json::array_t&>().reserve(meta.waveform.size());
    for (float v : meta.waveform) waveform.push_back(f32_json(v));
    bridge::Json answer = bridge::Json::object();
    answer["waveform"] = std::move(waveform);
    answer["duration_secs"] = meta.duration_secs;
    return bridge::Answer::ok(std::move(answer));
}

}  // namespace

boost::asio::awaitable<bridge::Answer> analyze_audio_file(AnalyzeAudioRequest request, bridge::EventChannel& events) {
    // Decoding blocks this worker of the async runtime, never the UI thread.
    bridge::Answer answer = analyze(request, events);
    co_return answer;
}

bridge::Answer play_audio(PlayAudioRequest request, bridge::EventChannel& events) {
    if (!start_session(std::move(request), &events)) return bridge::Answer::fail(kSpawnFailedText);
    return bridge::Answer::ok();
}

bridge::Answer update_audio_settings(UpdateAudioSettingsRequest request) {
    // An unknown session is no error: it may have ended or not started yet.
    if (auto settings = find_live_session(request.session_id)) settings->replace(request.settings);
    return bridge::Answer::ok();
}

}  // namespace orb::audio
