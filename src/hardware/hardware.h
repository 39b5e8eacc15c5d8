// Hardware discovery: the devices the program can route to.
//
// The command asks the audio host and the serial-port facility for their
// devices and turns them into one list, always in the order audio outputs,
// audio inputs, USB serial ports, the four sample devices. The list rules
// live in build_device_list(), a plain function over the two enumerations,
// so they can be checked without any hardware.
#pragma once

#include <utility>  // before asio, for g++ 12 coroutines

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>

#include "audio/host_devices.h"
#include "bridge/answer.h"
#include "common/device_ids.h"
#include "midi/midi_input.h"

namespace orb::hardware {

// The frameworks a device can serve, in this order.
enum class Capability { audio, video, dmx, osc, midi };

// "audio", "video", "dmx", "osc", "midi".
const char* capability_text(Capability capability);

struct Device {
    std::string id;      // "audio-out-0", "serial-/dev/ttyUSB0", "dmx-sim-1", ...
    std::string name;    // shown to the user
    bool connected = true;  // every listed device is present
    Capability type = Capability::audio;

    bool operator==(const Device&) const = default;
};

// {"id", "name", "connected", "type"}, in this order.
nlohmann::ordered_json to_json(const Device& device);
nlohmann::ordered_json to_json(const std::vector<Device>& devices);

// Id prefixes and fixed names; the audio ones belong to the audio device layer.
using audio::kAudioInIdPrefix;
using audio::kAudioOutIdPrefix;
using orb::kSerialIdPrefix;
inline constexpr const char* kInputNameSuffix = " (Input)";
inline constexpr const char* kSerialDeviceName = "Enttec DMX USB Pro";
using orb::kArtNetId;
using orb::kSacnId;
inline constexpr const char* kArtNetDeviceName = "Art-Net";
inline constexpr const char* kSacnDeviceName = "sACN (E1.31)";
// The dial-in twin of a callout device ("/dev/cu.*" stays listed).
inline constexpr const char* kDialInPathPrefix = "/dev/tty.";

// The four built-in sample devices, always last.
const std::vector<Device>& sample_devices();

using audio::HostAudioDevice;

enum class SerialTransport { native, usb, bluetooth, unknown };

// One serial port as the serial facility lists it.
struct SerialPortInfo {
    std::string path;  // exactly as the facility reports it
    SerialTransport transport = SerialTransport::unknown;
};

// The list the command answers. An output or input whose name cannot be read
// is left out but still uses up its index, so the ids of the devices after it
// stay the host's positions.
std::vector<Device> build_device_list(const std::vector<HostAudioDevice>& audio,
                                      const std::vector<SerialPortInfo>& serial);

// The real enumerations. Each answers an empty list when its facility fails
// (the failure goes to the log). Blocking; any thread.
using audio::list_audio_host_devices;
std::vector<SerialPortInfo> list_serial_ports();

// Where the command gets its enumerations from; tests put fakes here.
struct DiscoverySources {
    std::function<std::vector<HostAudioDevice>()> audio = list_audio_host_devices;
    std::function<std::vector<SerialPortInfo>()> serial = list_serial_ports;
    // MIDI sources, listed after the serial ports, before the sample devices.
    std::function<std::vector<midi::MidiPort>()> midi = [] { return midi::list_inputs(); };
};

// Every scan waits this long first (without holding a thread).
inline constexpr std::chrono::milliseconds kScanDelay{600};

// Command `get_available_hardware` (async): an array of devices; never fails.
// Overlapping calls each build their own list.
boost::asio::awaitable<bridge::Answer> get_available_hardware();
boost::asio::awaitable<bridge::Answer> get_available_hardware(DiscoverySources sources);

}  // namespace orb::hardware
