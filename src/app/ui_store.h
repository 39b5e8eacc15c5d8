// The UI store: a persistent map of text keys to text values, kept as
// "ui-store.json" in the data folder so that every window and every front end
// (whatever port browser mode runs on) sees the same values after a restart.
#pragma once
#ifndef ORB_MODULE_APP
#error "app/ui_store.h is internal to the app module"
#endif

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orb::app {

inline constexpr const char* kUiStoreFileName = "ui-store.json";

class UiStore {
public:
    explicit UiStore(std::filesystem::path file);

    nlohmann::json all() const;
    // Sets (or, with nullopt, deletes) one key and writes the file at once.
    // Answers the error text when the file cannot be written; the value is
    // kept in memory all the same.
    Result<void> set(const std::string& key, std::optional<std::string> value);

private:
    Result<void> write_locked() const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

}  // namespace orb::app
