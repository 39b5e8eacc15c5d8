// The audio engine's commands: analysis into the decoded-audio cache,
// playback sessions and their live settings, and stopping them. Each takes
// the core's AudioEngine (engine.h).
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "audio/audio_settings.h"
#include "audio/engine.h"
#include "bridge/answer.h"
#include "bridge/events.h"

namespace orb::audio {

// Command `analyze_audio_file` (async): `AudioMetadata`, with "audio-progress"
// events. The decode runs on the engine's decode pool; the runtime thread is
// free while it waits.
boost::asio::awaitable<bridge::Answer> analyze_audio_file(AudioEngine& engine, AnalyzeAudioRequest request,
                                                          bridge::EventChannel& events);

// Command `play_audio` (sync): queues the session's voice on its output's
// mixer. Null, or with `startTime` {"scheduledTime", "lateSecs"}.
bridge::Answer play_audio(AudioEngine& engine, PlayAudioRequest request, bridge::EventChannel& events);

// Command `update_audio_settings` (sync): always null.
bridge::Answer update_audio_settings(AudioEngine& engine, const UpdateAudioSettingsRequest& request);

// Command `stop_all_audio` (sync): always null.
bridge::Answer stop_all_audio(AudioEngine& engine, const StopAllAudioRequest& request);

// Command `get_audio_status` (sync): {"underruns": times an output ran dry
// since the core started, "sessions": sessions still running, "voices":
// voices the outputs mix now, "bufferMs", "outputs": [{"deviceId", "time"
// (the output's clock, seconds), "rate", "channels", "voices", "latencyMs"
// (measured, or null), "streaming"}]}, for a long show's health check and
// for scheduling. With `deviceId`, that output is opened first.
bridge::Answer get_audio_status(AudioEngine& engine, const AudioStatusRequest& request = {});

}  // namespace orb::audio
