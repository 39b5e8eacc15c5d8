// The event channel: named events with JSON payloads, pushed to every window.
//
// `emit` may be called from any thread (audio and DMX threads included). It
// serialises the payload and hands the text to each front end's sink; sinks
// only queue the text for their own thread, so emit never waits for a window.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace orb::bridge {

class EventChannel {
public:
    // Called with the event name and the payload's JSON text.
    using Sink = std::function<void(const std::string& name, const std::string& payload_json)>;

    int add_sink(Sink sink);
    void remove_sink(int id);

    // Fire and forget: a payload that cannot be serialised, or a sink that
    // throws, is ignored.
    void emit(std::string_view name, const nlohmann::json& payload) noexcept;
    void emit(std::string_view name, const nlohmann::ordered_json& payload) noexcept;
    // The payload already as JSON text.
    void emit_text(std::string_view name, std::string payload_json) noexcept;

private:
    struct Entry {
        int id;
        Sink sink;
    };
    using Sinks = std::vector<Entry>;

    std::shared_ptr<const Sinks> snapshot() const;

    mutable std::mutex mutex_;  // guards the pointer swap only
    std::shared_ptr<const Sinks> sinks_ = std::make_shared<Sinks>();
    int next_id_ = 1;
};

// The application handle: set once, at the end of the setup hook, and read
// without a lock by anything that wants to reach the windows (the logger).
// A second set is ignored. Empty (null) until then.
void set_app_handle(EventChannel* channel);
EventChannel* app_handle();

}  // namespace orb::bridge
