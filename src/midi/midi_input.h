// MIDI input for triggers: lists the machine's MIDI sources and listens to
// one of them, passing note-on, control-change and program-change messages
// on as plain records.
//
// RtMidi does the work: the ALSA sequencer where the machine has one, JACK
// otherwise (a JACK server must already run; none is started for us).
//
// libjack is not touched at all unless a JACK server answers on its socket:
// opening a client also opens JACK's shared metadata database, which a
// client killed at the wrong moment leaves locked, and every later client
// then waits for tens of seconds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"

namespace orb::midi {

inline constexpr const char* kMidiIdPrefix = "midi-in:";
inline constexpr const char* kClientName = "Orbelune Design";
inline constexpr const char* kInputPortName = "Trigger In";
inline constexpr const char* kNoMidiSystemText = "No MIDI system is available (no ALSA sequencer and no JACK server)";
inline constexpr const char* kInputMissingText = "The MIDI input is not on this machine: ";
inline constexpr const char* kOpenFailedText = "The MIDI input cannot be opened: ";
inline constexpr const char* kInputGoneText = "The MIDI input was disconnected; listening again when it comes back: ";
inline constexpr const char* kInputBackText = "The MIDI input is back: ";

struct MidiPort {
    std::string id;    // kMidiIdPrefix + name
    std::string name;  // as the MIDI system names it ("sender:out")
};

enum class Kind { note, cc, program };
const char* kind_text(Kind kind);  // "note", "cc", "program"

struct MidiMessage {
    Kind kind = Kind::note;
    uint8_t channel = 1;  // 1..16
    uint8_t number = 0;   // note, controller or program, 0..127
    uint8_t value = 0;    // velocity or controller value; 0 for a program change
};

// The trigger message a raw MIDI message carries, if any: a note-on with a
// velocity above 0 (a note-on at 0 is a note-off), a control change, or a
// program change. Everything else, and anything malformed, is nothing.
std::optional<MidiMessage> parse(const unsigned char* bytes, size_t size);

// "alsa" or "jack": the system that will be used, or "" when neither works.
std::string midi_system();

// Where the JACK server named by JACK_DEFAULT_SERVER (or "default") listens,
// and whether a server accepts a connection there now.
std::string jack_server_socket_path();
bool jack_server_running();

// The MIDI sources now, from a scan that started after this call. A MIDI
// system that does not answer within `wait` does not hold the caller up: it
// gets what the last finished scan found. Any thread.
std::vector<MidiPort> list_inputs(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));

struct InputStats {
    uint64_t messages = 0;  // passed on
    uint64_t ignored = 0;   // other kinds (note-off, clock and other timing, active sensing...); sysex is not read
    uint64_t dropped = 0;   // beyond the flood bound
};

struct InputOptions {
    uint32_t max_messages_per_second = 1000;
    // How often an open input looks whether its source is still there (and,
    // once it went, whether it came back).
    std::chrono::milliseconds watch_interval{1000};
};

class MidiInput {
public:
    // Runs on the MIDI system's thread, one call per message.
    using OnMessage = std::function<void(const MidiPort& port, const MidiMessage& message)>;
    // Runs on the watcher's thread when the source goes away (false) and when
    // it is listened to again after coming back (true). It must not wait for
    // whoever calls open() or close(): they wait for the watcher.
    using OnConnected = std::function<void(const MidiPort& port, bool connected)>;

    explicit MidiInput(OnMessage on_message, OnConnected on_connected = {}, InputOptions options = {});
    ~MidiInput();
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // Listens to the source with this id (closing the one before). Any
    // thread, one at a time. While it is open, a
    // thread of its own watches the source and listens again when a source
    // that went away comes back.
    Result<void> open(const std::string& id);
    void close();
    // The source opened, whether or not it is there now.
    std::optional<MidiPort> current() const;
    // False while the opened source is away.
    bool connected() const;
    InputStats stats() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace orb::midi
