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

// Command `play_audio` (sync): answers at once; the session runs on a thread of its own.
bridge::Answer play_audio(AudioEngine& engine, PlayAudioRequest request, bridge::EventChannel& events);

// Command `update_audio_settings` (sync): always null.
bridge::Answer update_audio_settings(AudioEngine& engine, const UpdateAudioSettingsRequest& request);

// Command `stop_all_audio` (sync): always null.
bridge::Answer stop_all_audio(AudioEngine& engine, const StopAllAudioRequest& request);

// Command `get_audio_status` (sync): {"underruns": times an output ran dry
// since the core started, "sessions": sessions still running}, for a long
// show's health check.
bridge::Answer get_audio_status(const AudioEngine& engine);

}  // namespace orb::audio
