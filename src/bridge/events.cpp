/*
 * Delivers named events to registered sinks and holds one process-wide channel pointer. Adding or
 * removing a sink builds a new list under the mutex and swaps it in; an emit walks a snapshot with
 * the mutex released. A sink may therefore add or remove sinks while being called, and a removed
 * sink can still receive an emit already under way.
 */
#include "bridge/events.h"

namespace orb::bridge {

int EventChannel::add_sink(Sink sink) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Sinks>(*sinks_);
    int id = next_id_++;
    next->push_back(Entry{id, std::move(sink)});
    sinks_ = std::move(next);
    return id;
}

void EventChannel::remove_sink(int id) {
    std::lock_guard lock(mutex_);
    auto next = std::make_shared<Sinks>();
    for (const auto& e : *sinks_)
        if (e.id != id) next->push_back(e);
    sinks_ = std::move(next);
}

std::shared_ptr<const EventChannel::Sinks> EventChannel::snapshot() const {
    std::lock_guard lock(mutex_);
    return sinks_;
}

void EventChannel::emit(std::string_view name, const nlohmann::json& payload) noexcept {
    try {
        // Invalid UTF-8 is replaced; the default handler would throw and the event would be lost.
        emit_text(name, payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    } catch (...) {
    }
}

void EventChannel::emit(std::string_view name, const nlohmann::ordered_json& payload) noexcept {
    try {
        emit_text(name, payload.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    } catch (...) {
    }
}

void EventChannel::emit_text(std::string_view name, std::string text) noexcept {
    try {
        std::string event(name);
        auto sinks = snapshot();
        for (const auto& e : *sinks) {
            // Caught per sink, so one that throws does not keep the event from the rest.
            try {
                e.sink(event, text);
            } catch (...) {
            }
        }
    } catch (...) {
    }
}

namespace {
std::atomic<EventChannel*> g_app_handle{nullptr};
}

void set_app_handle(EventChannel* channel) {
    EventChannel* expected = nullptr;
    // The first non-null channel stays; later calls change nothing.
    g_app_handle.compare_exchange_strong(expected, channel, std::memory_order_release, std::memory_order_relaxed);
}

EventChannel* app_handle() { return g_app_handle.load(std::memory_order_acquire); }

}  // namespace orb::bridge
