/*
 * Turns the text of an update manifest into a Release whose fields have passed their checks, or
 * throws UpdateError with the reason. parse_manifest drives it: the size cap comes first, then the
 * JSON, then the fields, fetched through field and text_field, which put a path prefix before a
 * nested key so the message names it in full. The version and the address also go through
 * parse_version and is_https_url, which answer by return value and leave the throwing to the
 * caller.
 */
#include "update/manifest.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "common/json_text.h"

namespace orb::update {

using Json = nlohmann::json;

std::optional<Version> parse_version(std::string_view text) {
    Version v;
    for (std::size_t i = 0; i < 3; ++i) {
        auto dot = i < 2 ? text.find('.') : text.size();
        if (dot == std::string_view::npos) return std::nullopt;
        std::string_view part = text.substr(0, dot);
        // Nine digits reach 999999999 at most, which fits 32 bits, so the conversion cannot
        // overflow. Refusing leading zeros gives each version one spelling: "0.2.0" passes,
        // "01.2.3" does not.
        if (part.empty() || part.size() > 9 || (part.size() > 1 && part[0] == '0')) return std::nullopt;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v.parts[i]);
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        text.remove_prefix(i < 2 ? dot + 1 : dot);
    }
    return v;
}

bool is_https_url(std::string_view url) {
    constexpr std::string_view scheme = "https://";
    // At least one character must follow the scheme; that keeps the loop below and the read of the
    // host's first character in bounds.
    if (url.size() <= scheme.size() || url.size() > 2048) return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i]) return false;
    for (char c : url)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
    char host = url[scheme.size()];
    return host != '/' && host != ':' && host != '@';
}

std::string current_platform() {
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#else
    const char* arch = "unknown";
#endif
    return std::string("linux-") + arch;
}

namespace {

// The answer refers into `object`, so the document must outlive it. Asking for number_unsigned
// also admits a signed integer that is not negative, while -5 and 12.5 are refused.
const Json& field(const Json& object, const char* key, Json::value_t type, const char* type_name,
                  const std::string& where) {
    auto it = object.find(key);
    if (it == object.end()) throw UpdateError("The update manifest has no \"" + where + key + "\".");
    bool ok = it->type() == type || (type == Json::value_t::number_unsigned && it->is_number_integer() && *it >= 0);
    if (!ok) throw UpdateError("The update manifest's \"" + where + key + "\" is not " + type_name + ".");
    return *it;
}

std::string text_field(const Json& object, const char* key, std::size_t max, const std::string& where = "") {
    auto& value = field(object, key, Json::value_t::string, "a text", where);
    const auto& s = value.get_ref<const std::string&>();
    if (s.size() > max) throw UpdateError("The update manifest's \"" + where + key + "\" is too long.");
    return s;
}

}  // namespace

Release parse_manifest(std::string_view text, std::string_view platform) {
    if (text.size() > kMaxManifestSize) throw UpdateError("The update manifest is too large.");
    auto read = json_text::read<Json>(text);
    if (!read && read.error() == json_text::kTooDeepText)
        throw UpdateError(std::string("The update manifest is ") + json_text::kTooDeepText + ".");
    if (!read) throw UpdateError("The update manifest is not JSON.");
    // Kept in a local because the references and iterators taken below point into it until the
    // return.
    Json doc = std::move(read).value();
    if (!doc.is_object()) throw UpdateError("The update manifest is not a JSON object.");

    Release r;
    r.version = text_field(doc, "version", 64);
    if (!parse_version(r.version)) throw UpdateError("The update manifest's version \"" + r.version + "\" is not a version number.");
    r.notes = text_field(doc, "notes", kMaxNotesSize);
    r.date = text_field(doc, "date", 64);

    auto& platforms = field(doc, "platforms", Json::value_t::object, "an object", "");
    std::string key(platform);
    auto it = platforms.find(key);
    if (it == platforms.end()) throw UpdateError("The update offers nothing for this platform (" + key + ").");
    if (!it->is_object()) throw UpdateError("The update manifest's entry for " + key + " is not an object.");
    std::string where = "platforms." + key + ".";
    r.url = text_field(*it, "url", 2048, where);
    if (!is_https_url(r.url)) throw UpdateError("The update's address is not an https address: " + r.url);
    r.signature = text_field(*it, "signature", 4096, where);
    auto& size = field(*it, "size", Json::value_t::number_unsigned, "a whole number", where);
    // field has already refused negative numbers and fractions, so this conversion cannot wrap
    // round.
    r.size = size.get<std::uint64_t>();
    if (r.size == 0 || r.size > kMaxArchiveSize)
        throw UpdateError("The update's size (" + std::to_string(r.size) + " bytes) is not believable.");
    return r;
}

}  // namespace orb::update
