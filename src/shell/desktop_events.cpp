// Events to the pages: one bounded queue per window, filled from any thread
// and emptied on the main loop as one script per window.
#include <cstdio>

#include "shell/desktop_internal.h"

namespace orb::shell::desktop {

using bridge::Json;

void Desktop::open_queue(const std::string& label) {
    std::lock_guard lock(events_mutex_);
    queues_.try_emplace(label);
}

void Desktop::close_queue(const std::string& label) {
    std::lock_guard lock(events_mutex_);
    queues_.erase(label);
}

void Desktop::queue_event(const std::string& name, const std::string& payload, const std::string& target) {
    const std::string call = "f(" + Json(name).dump() + "," + payload + ");";
    std::lock_guard lock(events_mutex_);
    bool queued = false;
    for (auto& [label, queue] : queues_) {
        if (!target.empty() && label != target) continue;
        switch (queue.push_event(call)) {
        case WindowQueue::Pushed::queued: queued = true; break;
        // Not through the logger: its records come back here as events.
        case WindowQueue::Pushed::dropped_first:
            std::fprintf(stderr, "Window '%s' is not taking events; dropping events for it\n", label.c_str());
            break;
        case WindowQueue::Pushed::dropped: break;
        }
    }
    if (!queued || delivery_scheduled_) return;
    delivery_scheduled_ = true;
    // Always through the loop, never inline: the caller may be on the main
    // thread and even inside a delivery.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
        static_cast<Desktop*>(data)->deliver_events();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void Desktop::deliver_events() {
    // Each window's events, in order, as one script.
    std::map<std::string, std::string> scripts;
    {
        std::lock_guard lock(events_mutex_);
        delivery_scheduled_ = false;
        for (auto& [label, queue] : queues_) {
            if (queue.empty()) continue;
            std::string calls;
            for (auto& item : queue.take()) calls += item.text;
            scripts[label] = "(function(){var f=window.__orbeluneEvent;if(!f)return;" + calls + "})();";
        }
    }
    for (const auto& [label, script] : scripts) {
        auto it = windows_.find(label);
        if (it == windows_.end()) continue;
        webkit_web_view_evaluate_javascript(it->second->view, script.c_str(), static_cast<gssize>(script.size()),
                                            nullptr, nullptr, nullptr, nullptr, nullptr);
    }
}

}  // namespace orb::shell::desktop
