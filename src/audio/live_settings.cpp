/*
 * Keeps one process-wide table from session id to shared settings, with a mutex held for each
 * access. A lookup hands out shared ownership, so the settings outlive their removal from the
 * table.
 */
#include "audio/live_settings.h"

#include <map>
#include <mutex>

namespace orb::audio {

namespace {
struct LiveSessionTable {
    std::mutex mutex;
    std::map<std::string, SharedLiveSettings> entries;
};
// Leaked on purpose: a session thread may still end while the process exits.
LiveSessionTable& LIVE_SESSIONS() {
    static auto* table = new LiveSessionTable;
    return *table;
}
}  // namespace

void register_live_session(const std::string& id, SharedLiveSettings settings) {
    auto& table = LIVE_SESSIONS();
    std::lock_guard lock(table.mutex);
    table.entries[id] = std::move(settings);
}

void unregister_live_session(const std::string& id, const SharedLiveSettings& own) {
    auto& table = LIVE_SESSIONS();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(id);
    // Compares the pointer as well as the id: if a newer session has registered under the same id,
    // the older one's late removal leaves that entry alone.
    if (it != table.entries.end() && it->second == own) table.entries.erase(it);
}

SharedLiveSettings find_live_session(const std::string& id) {
    auto& table = LIVE_SESSIONS();
    std::lock_guard lock(table.mutex);
    auto it = table.entries.find(id);
    return it == table.entries.end() ? nullptr : it->second;
}

}  // namespace orb::audio
