// The audio host's devices as discovery lists them: what discovery needs
// from the audio device layer (audio_host.h), without RtAudio's headers.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orb::audio {

// Id prefixes: "audio-out-N" is the N-th output of the host's list, counted
// from 0; "audio-in-N" likewise over the inputs.
inline constexpr const char* kAudioOutIdPrefix = "audio-out-";
inline constexpr const char* kAudioInIdPrefix = "audio-in-";

// One device of the audio host, in the host's order.
struct HostAudioDevice {
    std::optional<std::string> name;  // nothing when the host could not read it
    bool has_output = false;
    bool has_input = false;
};

// The host's devices now, in its order; an empty list when the host fails
// (logged). Blocking; any thread but the audio thread. Leaves its answer for
// playback's look-ups (audio_host.h).
std::vector<HostAudioDevice> list_audio_host_devices();

}  // namespace orb::audio
