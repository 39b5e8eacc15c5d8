// Playback straight to a sink of the sound server, on the process's standing
// connection (SoundServer): opening a stream is one round trip,
// and the server is asked for a small buffer, so a session is heard within
// milliseconds of its start. The host backend uses it whenever discovery's
// device has a sink behind it; RtAudio (ALSA) covers everything else.
#pragma once
#ifndef ORB_MODULE_AUDIO
#error "audio/pulse_output.h is internal to the audio module"
#endif

#include <memory>
#include <string>

#include "audio/output.h"
#include "audio/sound_server.h"

namespace orb::audio {

// Any thread but the audio thread. `device` gives the channels and rate the
// sink takes; the stream itself is made when a source is appended. Its
// sinks count their underruns in `counters`.
std::unique_ptr<OutputStream> make_pulse_stream(std::shared_ptr<SoundServer> server, std::string sink,
                                                OutputDevice device, std::shared_ptr<OutputCounters> counters);

}  // namespace orb::audio
