// The audio engine's commands: analysis into the decoded-audio cache,
// playback sessions and their live settings.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "audio/audio_settings.h"
#include "audio/stop_flag.h"
#include "bridge/answer.h"
#include "bridge/events.h"

namespace orb::audio {

// Command `analyze_audio_file` (async): `AudioMetadata`, with "audio-progress" events.
boost::asio::awaitable<bridge::Answer> analyze_audio_file(AnalyzeAudioRequest request, bridge::EventChannel& events);

// Command `play_audio` (sync): answers at once; the session runs on a thread of its own.
bridge::Answer play_audio(PlayAudioRequest request, bridge::EventChannel& events);

// Command `update_audio_settings` (sync): always null.
bridge::Answer update_audio_settings(UpdateAudioSettingsRequest request);

}  // namespace orb::audio
