/*
 * Loads a JSON object of strings into a map once, then serves reads from memory and rewrites the
 * whole file on every change. mutex_ covers the map change and the write together, so the file is
 * written in the order of the changes.
 */
#include "app/ui_store.h"

#include <fstream>
#include <sstream>

#include "common/json_text.h"
#include "logging/logger.h"
#include "project_files/atomic_write.h"

namespace orb::app {

UiStore::UiStore(std::filesystem::path file) : file_(std::move(file)) {
    std::ifstream in(file_, std::ios::binary);
    if (!in) return;
    std::stringstream buf;
    buf << in.rdbuf();
    auto parsed = json_text::read(buf.str());
    if (!parsed || !parsed->is_object()) {
        // Keep the damaged file for the user and start empty.
        std::error_code ec;
        // With ec a failed rename does not throw, so the constructor still ends with an empty
        // store.
        std::filesystem::rename(file_, file_.string() + ".damaged", ec);
        ORB_LOG_WARN(logging::kTargetShell, "UI store file was damaged and has been set aside: " + file_.string());
        return;
    }
    // Values that are not strings are skipped: {"a":"1","n":5} loads only a, and the next set()
    // writes the file without n.
    for (auto& [key, value] : parsed->items())
        if (value.is_string()) values_[key] = value.get<std::string>();
}

nlohmann::json UiStore::all() const {
    std::lock_guard lock(mutex_);
    nlohmann::json out = nlohmann::json::object();
    for (const auto& [k, v] : values_) out[k] = v;
    return out;
}

Result<void> UiStore::set(const std::string& key, std::optional<std::string> value) {
    std::lock_guard lock(mutex_);
    if (value)
        values_[key] = std::move(*value);
    else
        values_.erase(key);
    return write_locked();
}

// The caller must hold mutex_; taking it here would deadlock, as set() already has it.
Result<void> UiStore::write_locked() const {
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [k, v] : values_) doc[k] = v;
    // It holds the remote link's host and pairing secrets: the owner's alone.
    return project_files::write_file_atomically(file_, doc.dump(2), project_files::Access::owner_only);
}

}  // namespace orb::app
