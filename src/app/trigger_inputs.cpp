/*
 * Turns incoming OSC and MIDI messages into JSON events on one shared channel, and answers the
 * commands that start, stop and report on the two inputs. Commands take mutex_ and then work on
 * osc_ or midi_; the message callbacks go straight to events_ without the lock. A null osc_ means
 * there is no OSC listener, while midi_ lives as long as the object and is opened and closed in
 * place. A failed start or open is logged as a warning and returned as the answer's error text.
 */
#include "app/trigger_inputs.h"

#include "logging/logger.h"

namespace orb::app {

namespace {
constexpr const char* kOscTarget = "orbelune_design::osc_input";
constexpr const char* kMidiTarget = "orbelune_design::midi";
}  // namespace

// The MIDI callbacks are set once here and serve whichever port is opened later, which is why each
// one is handed the port it speaks for.
TriggerInputs::TriggerInputs(bridge::EventChannel& events)
    : events_(events),
      midi_(
          [this](const midi::MidiPort& port, const midi::MidiMessage& m) {
              // ordered_json keeps the fields in the order written here; plain json would sort
              // them by key.
              nlohmann::ordered_json payload = {{"deviceId", port.id},  {"device", port.name},
                                                {"kind", midi::kind_text(m.kind)}, {"channel", m.channel},
                                                {"number", m.number},   {"value", m.value}};
              events_.emit(kMidiInputEvent, payload);
          },
          // The watcher's thread; open and close wait for it under mutex_, so not a lock here.
          [this](const midi::MidiPort& port, bool connected) {
              if (connected)
                  logging::log(logging::Level::info, kMidiTarget, midi::kInputBackText + port.name);
              else
                  logging::log(logging::Level::warn, kMidiTarget, midi::kInputGoneText + port.name);
              events_.emit(kMidiInputStateEvent,
                           nlohmann::ordered_json{{"deviceId", port.id}, {"device", port.name}, {"connected", connected}});
          }) {}

TriggerInputs::~TriggerInputs() {
    // Both inputs call back into events_: stop them before it goes.
    std::lock_guard lock(mutex_);
    osc_.reset();
    midi_.close();
}

bridge::Answer TriggerInputs::start_osc_input(const StartOscInputRequest& request) {
    std::lock_guard lock(mutex_);
    // The old listener may hold the very port asked for.
    osc_.reset();
    osc_input::ListenOptions options;
    options.address = request.address;
    options.port = request.port;
    // The callback uses only events_, not mutex_, which this thread holds during open. Its payload
    // is plain json, so the keys leave sorted: address, args, sender.
    auto opened = osc_input::OscListener::open(options, [this](const osc_input::Message& m, const std::string& sender) {
        nlohmann::json payload = osc_input::to_json(m);
        payload["sender"] = sender;
        events_.emit(kOscInputEvent, payload);
    });
    // The old listener is already gone at this point, so after a failed open osc_ stays null and
    // status() answers null for OSC.
    if (!opened) {
        logging::log(logging::Level::warn, kOscTarget, opened.error());
        return bridge::Answer::fail(opened.error());
    }
    osc_ = std::move(opened.value());
    logging::log(logging::Level::info, kOscTarget,
                 "Listening for OSC on " + request.address + ":" + std::to_string(osc_->port()));
    return bridge::Answer::ok(nlohmann::ordered_json{{"address", request.address}, {"port", osc_->port()}});
}

bridge::Answer TriggerInputs::stop_osc_input() {
    std::lock_guard lock(mutex_);
    // Stopping when nothing listens still succeeds; it just logs nothing.
    if (osc_) logging::log(logging::Level::info, kOscTarget, "Stopped listening for OSC");
    osc_.reset();
    return bridge::Answer::ok();
}

// The request is taken by value so that the coroutine frame owns it. No co_await follows the lock,
// so it is released on the thread that took it, as std::mutex requires.
boost::asio::awaitable<bridge::Answer> TriggerInputs::open_midi_input(OpenMidiInputRequest request) {
    std::lock_guard lock(mutex_);
    if (auto opened = midi_.open(request.device_id); !opened) {
        logging::log(logging::Level::warn, kMidiTarget, opened.error());
        co_return bridge::Answer::fail(opened.error());
    }
    // current() is read under the same lock as the successful open, so no close can come in
    // between.
    logging::log(logging::Level::info, kMidiTarget, "Listening for MIDI from " + midi_.current()->name);
    co_return bridge::Answer::ok();
}

bridge::Answer TriggerInputs::close_midi_input() {
    std::lock_guard lock(mutex_);
    midi_.close();
    return bridge::Answer::ok();
}

bridge::Answer TriggerInputs::status() const {
    std::lock_guard lock(mutex_);
    // Both keys are in every answer; an input that is not open keeps its null.
    nlohmann::ordered_json out = {{"osc", nullptr}, {"midi", nullptr}};
    if (osc_) {
        const auto s = osc_->stats();
        out["osc"] = {{"address", osc_->address()}, {"port", osc_->port()},   {"packets", s.packets},
                      {"messages", s.messages},     {"malformed", s.malformed}, {"dropped", s.dropped}};
    }
    if (auto port = midi_.current()) {
        const auto s = midi_.stats();
        out["midi"] = {{"deviceId", port->id},  {"connected", midi_.connected()}, {"messages", s.messages},
                       {"ignored", s.ignored}, {"dropped", s.dropped}};
    }
    return bridge::Answer::ok(std::move(out));
}

}  // namespace orb::app
