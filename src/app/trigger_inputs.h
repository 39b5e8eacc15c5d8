// External triggers: the OSC input port and the MIDI input, as the core
// runs them for the UI. Incoming messages leave as events; which of them
// press a dashboard button is the UI's business.
//
//   "osc_input_message"  {"address", "args": [{"type", "value"}], "sender": "ip:port"}
//   "midi_input_message" {"deviceId", "device", "kind": "note"|"cc"|"program",
//                         "channel": 1..16, "number": 0..127, "value": 0..127}
//   "midi_input_state"   {"deviceId", "device", "connected"}: the opened MIDI
//                        source went away, or came back and is listened to again
#pragma once

#include <utility>  // before asio, for g++ 12 coroutines

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "bridge/answer.h"
#include "bridge/events.h"
#include "midi/midi_input.h"
#include "osc_input/osc_input.h"

namespace orb::app {

inline constexpr const char* kOscInputEvent = "osc_input_message";
inline constexpr const char* kMidiInputEvent = "midi_input_message";
inline constexpr const char* kMidiInputStateEvent = "midi_input_state";

struct StartOscInputRequest {
    uint16_t port = 0;  // 1..65535, checked by the decoder
    std::string address = "0.0.0.0";
};

struct OpenMidiInputRequest {
    std::string device_id;
};

class TriggerInputs {
public:
    explicit TriggerInputs(bridge::EventChannel& events);
    ~TriggerInputs();
    TriggerInputs(const TriggerInputs&) = delete;
    TriggerInputs& operator=(const TriggerInputs&) = delete;

    // Commands. start_osc_input answers {"address", "port"}; starting again
    // replaces the listener (the same port included).
    bridge::Answer start_osc_input(const StartOscInputRequest& request);
    bridge::Answer stop_osc_input();
    // Blocking (they ask the MIDI system): run on the async runtime.
    boost::asio::awaitable<bridge::Answer> open_midi_input(OpenMidiInputRequest request);
    bridge::Answer close_midi_input();
    // {"osc": {"listening", "address", "port", "packets", "messages", "malformed", "dropped"} | null,
    //  "midi": {"deviceId", "connected", "messages", "ignored", "dropped"} | null}
    bridge::Answer status() const;

private:
    bridge::EventChannel& events_;
    mutable std::mutex mutex_;  // guards the two inputs
    std::unique_ptr<osc_input::OscListener> osc_;
    midi::MidiInput midi_;
};

}  // namespace orb::app
