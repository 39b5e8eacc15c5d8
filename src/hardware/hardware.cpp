/*
 * Builds the list of devices offered to the user and answers it as JSON. The command waits for a
 * short scan delay, asks the audio, serial and MIDI sources in turn, and carries on with an empty
 * list for one that is unset or throws. A pure function orders the audio, serial, network and
 * sample entries, and the MIDI ports are then slipped in just before the samples.
 */
#include "hardware/hardware.h"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orb::hardware {

const char* capability_text(Capability capability) {
    switch (capability) {
    case Capability::audio: return "audio";
    case Capability::video: return "video";
    case Capability::dmx: return "dmx";
    case Capability::osc: return "osc";
    case Capability::midi: return "midi";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "audio";
}

nlohmann::ordered_json to_json(const Device& device) {
    nlohmann::ordered_json out;
    out["id"] = device.id;
    out["name"] = device.name;
    out["connected"] = device.connected;
    out["type"] = capability_text(device.type);
    return out;
}

nlohmann::ordered_json to_json(const std::vector<Device>& devices) {
    // Made an array explicitly, so that an empty list is written as [] and not as null.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& d : devices) out.push_back(to_json(d));
    return out;
}

const std::vector<Device>& sample_devices() {
    // Built once, on first use, so the returned reference stays valid for later callers.
    static const std::vector<Device> samples = {
        {"dmx-sim-1", "DMX sample", true, Capability::dmx},
        {"dmx-loop-1", "DMX loop sample", true, Capability::dmx},
        {"midi-sim-1", "Akai APC40 mkII (MIDI in)", true, Capability::midi},
        {"video-sim-1", "Blackmagic DeckLink Duo 2 (SDI X)", true, Capability::video},
    };
    return samples;
}

namespace {

void append_audio(std::vector<Device>& out, const std::vector<HostAudioDevice>& host, bool outputs) {
    // Counts the devices of one direction only. With an input A followed by outputs B and C, B
    // gets 0 and C gets 1, and C keeps 1 even if B has no name.
    unsigned index = 0;
    for (const auto& d : host) {
        if (!(outputs ? d.has_output : d.has_input)) continue;
        const unsigned mine = index++;  // used up even when the name is unreadable
        if (!d.name) continue;
        if (outputs)
            out.push_back({kAudioOutIdPrefix + std::to_string(mine), *d.name, true, Capability::audio});
        else
            out.push_back({kAudioInIdPrefix + std::to_string(mine), *d.name + kInputNameSuffix, true, Capability::audio});
    }
}

}  // namespace

std::vector<Device> build_device_list(const std::vector<HostAudioDevice>& audio,
                                      const std::vector<SerialPortInfo>& serial) {
    std::vector<Device> out;
    // Two passes put all outputs before all inputs; a device that can do both appears in each,
    // under separate ids.
    append_audio(out, audio, true);
    append_audio(out, audio, false);
    const std::string_view dial_in = kDialInPathPrefix;
    for (const auto& port : serial) {
        if (port.transport != SerialTransport::usb) continue;
        if (port.path.size() >= dial_in.size() && port.path.starts_with(dial_in)) continue;
        // Every USB serial port is offered as a DMX interface; nothing else about it is asked.
        out.push_back({kSerialIdPrefix + port.path, kSerialDeviceName, true, Capability::dmx});
    }
    // The network outputs sit beside the USB interfaces. They are always there;
    // nothing is sent to them until the patch picks one.
    out.push_back({kArtNetId, kArtNetDeviceName, true, Capability::dmx});
    // The samples must remain the last entries: the caller finds their start by counting back from
    // the end.
    out.push_back({kSacnId, kSacnDeviceName, true, Capability::dmx});
    const auto& samples = sample_devices();
    out.insert(out.end(), samples.begin(), samples.end());
    return out;
}

boost::asio::awaitable<bridge::Answer> get_available_hardware() { return get_available_hardware(DiscoverySources{}); }

// The sources are taken by value, so the coroutine owns them across the wait, when a caller's
// object might already be gone.
boost::asio::awaitable<bridge::Answer> get_available_hardware(DiscoverySources sources) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, kScanDelay);
    boost::system::error_code ec;  // cancelled at shutdown: answer what we have
    // With redirect_error a cancelled wait sets ec; without it the wait would throw and no answer
    // would be given.
    co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ec));

    // A facility that throws counts as one that failed: the list gets shorter,
    // the command still answers.
    std::vector<HostAudioDevice> audio;
    std::vector<SerialPortInfo> serial;
    try {
        if (sources.audio) audio = sources.audio();
    } catch (...) {
    }
    try {
        if (sources.serial) serial = sources.serial();
    } catch (...) {
    }
    std::vector<midi::MidiPort> midi_ports;
    try {
        if (sources.midi) midi_ports = sources.midi();
    } catch (...) {
    }
    auto devices = build_device_list(audio, serial);
    // Points at the first sample, four entries before the end with the present table. It is used
    // before the list changes, since the insertion may invalidate it.
    auto samples_begin = devices.end() - std::ptrdiff_t(sample_devices().size());
    std::vector<Device> midi_devices;
    for (const auto& p : midi_ports) midi_devices.push_back({p.id, p.name, true, Capability::midi});
    devices.insert(samples_begin, midi_devices.begin(), midi_devices.end());
    co_return bridge::Answer::ok(to_json(devices));
}

}  // namespace orb::hardware
