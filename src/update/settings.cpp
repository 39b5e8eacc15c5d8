/*
 * Builds the updater's settings from the build's defaults and lets the data folder's settings file
 * replace them one key at a time, throwing UpdateError when the file cannot be used.
 */
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

#include "update/update.h"
#include "update/update_config.h"

namespace orb::update {

namespace {
constexpr std::uintmax_t kMaxSettingsSize = 64u << 10;
}

Settings load_settings(const std::filesystem::path& data_dir) {
    Settings s{kDefaultEndpoint, kDefaultPublicKey, ""};
    auto path = data_dir / kSettingsFileName;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return s;
    auto size = std::filesystem::file_size(path, ec);
    // Checked before reading, so an oversized file is not loaded into memory.
    if (ec || size > kMaxSettingsSize) throw UpdateError("The settings file " + path.string() + " is unreadable or too large.");
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto read = json_text::read(text.str());
    if (!read || !read->is_object()) throw UpdateError("The settings file " + path.string() + " is not a JSON object.");
    const nlohmann::json& doc = read.value();
    // Pairs each key with the member it replaces. An absent key keeps the default, but an empty
    // text counts as a value and replaces it; keys not listed here are ignored.
    for (auto [key, field] : {std::pair{"updateEndpoint", &s.endpoint}, {"updatePublicKey", &s.public_key}, {"updateCaFile", &s.ca_file}}) {
        auto it = doc.find(key);
        if (it == doc.end()) continue;
        if (!it->is_string()) throw UpdateError(std::string("The setting \"") + key + "\" in " + path.string() + " is not a text.");
        *field = it->get<std::string>();
    }
    return s;
}

}  // namespace orb::update
