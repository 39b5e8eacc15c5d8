// Playback sessions: each `play_audio` gets a thread of its own that opens the
// device, plays the cached samples through the session's filter from the
// requested offset, and waits in 10 ms steps for its end.
#pragma once

#include <chrono>
#include <string>

#include "audio/audio_settings.h"
#include "bridge/events.h"

namespace orb::audio {

inline constexpr const char* kDeviceNotFoundText = "Audio device not found";
inline constexpr const char* kOpenStreamFailedText = "Failed to open output stream:";
inline constexpr const char* kCreateSinkFailedText = "Failed to create audio sink:";
inline constexpr const char* kLoadAudioFailedText = "Failed to load audio into cache:";
inline constexpr const char* kSpawnFailedText = "failed to spawn thread";

// Main thread: captures the stop generation and the arrival time, starts the
// session thread. False when no thread could be made.
bool start_session(PlayAudioRequest request, bridge::EventChannel* events);

// Sessions whose thread has not finished yet.
size_t running_sessions();
// Waits until no session thread runs, at most `timeout`. True when none does.
bool wait_for_sessions(std::chrono::milliseconds timeout);

// "fft_data" with its payload, fields in order.
void emit_spectrum(bridge::EventChannel& events, const std::string& session_id, const float* bins, size_t count);

}  // namespace orb::audio
