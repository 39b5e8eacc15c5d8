// The audio host: which of the machine's audio systems the program talks to,
// its devices in order, and the way back from a discovery id to a device.
//
// Discovery and playback must agree on what "audio-out-N" names, so both go
// through here:
//
//   - open_audio_host() picks the API: RtAudio's PulseAudio API when a sound
//     server answers with at least one device (it serves PipeWire desktops
//     too and lists the server's sinks by their descriptions), ALSA when no
//     server runs. The choice is made afresh on every call: a server that
//     starts or stops changes it, as plugging a device changes the list.
//   - host_devices() turns the host's list into HostAudioDevice records, one
//     per RtAudio device number, in RtAudio's order.
//   - "audio-out-N" is the N-th device with output channels in that order,
//     counted from 0, counting devices whose name could not be read too (they
//     are never listed, but keep the ids after them stable); "audio-in-N"
//     likewise over the devices with input channels.
//
// Playback goes through find_playback_target(), which keeps the last
// enumeration while the sound server reports no change (sound_server.h) and
// names the server's sink behind the device, so sessions neither enumerate
// nor open a connection of their own. On ALSA, in short:
//
//     auto host = audio::open_audio_host();             // keep it alive
//     auto out = host ? audio::find_output(*host, id) : std::nullopt;
//     if (!out) -> "device not found"
//     RtAudio::StreamParameters p;
//     p.deviceId = out->device_index;
//     p.nChannels = std::min(2u, out->info.outputChannels);
//     host->openStream(&p, nullptr, RTAUDIO_SINT16, out->info.preferredSampleRate,
//                      &frames, callback, user, &options, audio::log_rtaudio_error);
//
// The stream must be opened on the same RtAudio object the lookup used: the
// device numbers belong to that object's enumeration.
//
// Every function here blocks for as long as the host takes to answer (a few
// milliseconds for a sound server, more for ALSA probing every card); call
// them from any thread but the audio thread.
//
// What RtAudio 5.2's PulseAudio API does behind our back (checked on this
// machine), and why the rules below exist:
//   - Its device list is one for the whole process, shared by all RtAudio
//     objects. A device keeps its place while it exists; new devices are
//     added at the end; a server that stops answering leaves the old list in
//     place. So the server is asked directly (libpulse) whether it answers,
//     before RtAudio's list is believed.
//   - Two enumerations at once (from two threads, on two RtAudio objects)
//     hang forever, and so may an enumeration racing openStream(). Hold
//     audio_host_mutex() around every RtAudio call that enumerates or opens:
//     getDeviceCount(), getDeviceInfo(), openStream(). The functions here
//     take it themselves; do not hold it when calling them.
//   - Every enumeration (getDeviceCount(), and getDeviceInfo() on an empty
//     list) crashes inside RtAudio when the server names no default sink or
//     no default source at that moment, as when its last device goes.
//     open_audio_host() only picks PulseAudio when the server itself lists a
//     device and names both defaults, which keeps RtAudio off that path; the
//     last device vanishing in the few milliseconds between the two looks is
//     the one case left. Call getDeviceCount() only through these functions.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <rtaudio/RtAudio.h>

#include "audio/host_devices.h"
#include "audio/sound_server.h"

namespace orb::audio {

// The log target of RtAudio's own messages.
inline constexpr const char* kRtAudioTarget = "rtaudio::audio";

// Serialises RtAudio's enumerations and stream openings process-wide.
std::mutex& audio_host_mutex();

// The host for this moment: PulseAudio when a server answers with at least
// one device, else ALSA. Warnings are switched off (RtAudio would print them
// to standard error); errors thrown while choosing go to the log. Null when
// no API can be opened at all.
std::unique_ptr<RtAudio> open_audio_host();

// The devices of `host` in its order: index i is RtAudio device number i.
// Answers empty when the host fails (logged).
std::vector<HostAudioDevice> host_devices(RtAudio& host);

// An output device found by its discovery id.
struct HostOutput {
    unsigned device_index = 0;  // for RtAudio::StreamParameters::deviceId
    RtAudio::DeviceInfo info;   // as the host described it during the lookup
};

// The device that discovery listed as `device_id` ("audio-out-N") on `host`.
// Nothing when the id is not of that form, no such output exists now, or its
// name cannot be read (discovery never listed it).
std::optional<HostOutput> find_output(RtAudio& host, std::string_view device_id);

// Playback's way from a discovery id to a device, without enumerating the
// host on every session: the last enumeration (a scan's, or playback's own)
// is kept while the sound server reports no change to its device set
// (SoundServer's generation), so the ids still name what discovery listed.
// With no sound server (ALSA) every lookup enumerates afresh.
struct PlaybackTarget {
    unsigned device_index = 0;  // RtAudio's number for it
    RtAudio::DeviceInfo info;
    // Set when the sound server can play it directly: the server and the sink
    // RtAudio would have opened for this device.
    std::shared_ptr<SoundServer> server;
    std::string sink;
    // Otherwise the host to open the stream on, only this lookup's.
    std::shared_ptr<RtAudio> host;
};
std::optional<PlaybackTarget> find_playback_target(std::string_view device_id);

// The sink RtAudio's PulseAudio API plays on for each of its devices (by
// position): it merges the server's sinks and sources by description, and a
// device with several sinks of one description keeps the last one listed.
// Empty for devices without output or without a sink of that description.
std::vector<std::string> sinks_of_devices(const std::vector<RtAudio::DeviceInfo>& devices,
                                          const std::vector<ServerSink>& sinks);

// "audio-out-12" with prefix "audio-out-" gives 12; anything else (no
// digits, a sign, leading zeros, trailing text, overflow) gives nothing.
std::optional<unsigned> parse_device_index(std::string_view id, std::string_view prefix);

// The position in `devices` of the `n`-th output device (counting from 0).
std::optional<size_t> position_of_output(const std::vector<HostAudioDevice>& devices, unsigned n);

// An RtAudioErrorCallback: pass it to openStream() so that stream errors and
// warnings reach the log (target kRtAudioTarget) instead of standard error.
// Runs on whichever thread RtAudio reports from, the audio thread included;
// it logs only when something already went wrong.
void log_rtaudio_error(RtAudioError::Type type, const std::string& text);

}  // namespace orb::audio
