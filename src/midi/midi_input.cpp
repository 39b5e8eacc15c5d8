// MIDI input through RtMidi.
#include "midi/midi_input.h"

#include <unistd.h>

#include <chrono>
#include <exception>

#include <RtMidi.h>
#include <jack/jack.h>

namespace orb::midi {

namespace {

using Clock = std::chrono::steady_clock;

// RtMidi reports problems through exceptions and an error callback that
// otherwise prints to standard error; the callers get the text instead.
void quiet_errors(RtMidiError::Type, const std::string&, void*) {}

// The ALSA sequencer needs /dev/snd/seq; without it RtMidi's ALSA client
// fails, so JACK is used.
RtMidi::Api chosen_api() { return ::access("/dev/snd/seq", R_OK | W_OK) == 0 ? RtMidi::LINUX_ALSA : RtMidi::UNIX_JACK; }

// libjack prints to standard error when no server runs, which is the
// ordinary case on a machine without JACK; a scan must not do that.
void silence_jack() {
    static std::once_flag once;
    std::call_once(once, [] {
        jack_set_error_function([](const char*) {});
        jack_set_info_function([](const char*) {});
    });
}

std::unique_ptr<RtMidiIn> make_client() {
    silence_jack();
    auto in = std::make_unique<RtMidiIn>(chosen_api(), kClientName);
    in->setErrorCallback(quiet_errors);
    return in;
}

}  // namespace

const char* kind_text(Kind kind) {
    switch (kind) {
        case Kind::note: return "note";
        case Kind::cc: return "cc";
        case Kind::program: return "program";
    }
    return "note";
}

std::optional<MidiMessage> parse(const unsigned char* bytes, size_t size) {
    if (size < 2) return std::nullopt;
    const uint8_t status = bytes[0] & 0xF0;
    const uint8_t channel = uint8_t((bytes[0] & 0x0F) + 1);
    if (bytes[1] > 127) return std::nullopt;
    switch (status) {
        case 0x90:
            if (size < 3 || bytes[2] > 127 || bytes[2] == 0) return std::nullopt;
            return MidiMessage{Kind::note, channel, bytes[1], bytes[2]};
        case 0xB0:
            if (size < 3 || bytes[2] > 127) return std::nullopt;
            return MidiMessage{Kind::cc, channel, bytes[1], bytes[2]};
        case 0xC0:
            return MidiMessage{Kind::program, channel, bytes[1], 0};
        default:
            return std::nullopt;
    }
}

std::string midi_system() {
    try {
        auto in = make_client();
        return chosen_api() == RtMidi::LINUX_ALSA ? "alsa" : "jack";
    } catch (const std::exception&) {
        return "";
    }
}

std::vector<MidiPort> list_inputs() {
    std::vector<MidiPort> out;
    try {
        auto in = make_client();
        const unsigned n = in->getPortCount();
        for (unsigned i = 0; i < n; ++i) {
            std::string name = in->getPortName(i);
            if (name.empty()) continue;
            out.push_back({kMidiIdPrefix + name, name});
        }
    } catch (const std::exception&) {
        // No MIDI system: no inputs.
    }
    return out;
}

struct MidiInput::State {
    OnMessage on_message;
    uint32_t max_per_second;
    mutable std::mutex mutex;  // guards everything below
    std::unique_ptr<RtMidiIn> client;
    std::optional<MidiPort> port;
    InputStats stats;
    Clock::time_point window_start{};
    uint32_t in_window = 0;

    // RtMidi's thread.
    static void on_raw(double, std::vector<unsigned char>* bytes, void* self) {
        auto* s = static_cast<State*>(self);
        auto message = parse(bytes->data(), bytes->size());
        MidiPort port;
        {
            std::lock_guard lock(s->mutex);
            if (!message) {
                ++s->stats.ignored;
                return;
            }
            const auto now = Clock::now();
            if (now - s->window_start >= std::chrono::seconds(1)) {
                s->window_start = now;
                s->in_window = 0;
            }
            if (s->in_window >= s->max_per_second) {
                ++s->stats.dropped;
                return;
            }
            ++s->in_window;
            ++s->stats.messages;
            port = s->port.value_or(MidiPort{});
        }
        s->on_message(port, *message);
    }
};

MidiInput::MidiInput(OnMessage on_message, uint32_t max_messages_per_second) : state_(std::make_unique<State>()) {
    state_->on_message = std::move(on_message);
    state_->max_per_second = max_messages_per_second;
}

MidiInput::~MidiInput() { close(); }

std::optional<std::string> MidiInput::open(const std::string& id) {
    close();
    std::unique_ptr<RtMidiIn> client;
    try {
        client = make_client();
    } catch (const std::exception&) {
        return std::string(kNoMidiSystemText);
    }
    const unsigned n = client->getPortCount();
    unsigned index = n;
    std::string name;
    for (unsigned i = 0; i < n && index == n; ++i) {
        name = client->getPortName(i);
        if (kMidiIdPrefix + name == id) index = i;
    }
    if (index == n) return kInputMissingText + id.substr(id.rfind(kMidiIdPrefix, 0) == 0 ? std::string(kMidiIdPrefix).size() : 0);
    try {
        client->ignoreTypes(true, true, true);
        client->setCallback(&State::on_raw, state_.get());
        client->openPort(index, kInputPortName);
    } catch (const std::exception& e) {
        return kOpenFailedText + std::string(e.what());
    }
    std::lock_guard lock(state_->mutex);
    state_->client = std::move(client);
    state_->port = MidiPort{id, name};
    return std::nullopt;
}

void MidiInput::close() {
    std::unique_ptr<RtMidiIn> client;
    {
        std::lock_guard lock(state_->mutex);
        client = std::move(state_->client);
        state_->port.reset();
    }
    // Closed outside the lock: closing waits for RtMidi's thread, which may
    // be waiting for the lock in on_raw.
    if (client) client->closePort();
}

std::optional<MidiPort> MidiInput::current() const {
    std::lock_guard lock(state_->mutex);
    return state_->port;
}

InputStats MidiInput::stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

}  // namespace orb::midi
