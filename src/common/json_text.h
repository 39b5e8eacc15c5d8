// Reading JSON text that comes from outside the program: bridge requests, a
// coordinator's states and state posts, settings and store files on disk, the
// update manifest. Every such text goes through read(), which refuses nesting
// deeper than kMaxDepth before anything is built: copying, comparing and
// writing a value out walk it recursively, so a text nested 100,000 levels
// deep would otherwise end the process on the stack, far under any size limit.
//
//   auto doc = json_text::read(text);             // Result<nlohmann::json>
//   auto state = json_text::read<ordered_json>(text);
//   if (!doc) log("Settings unreadable: " + doc.error());
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orb::json_text {

inline constexpr int kMaxDepth = 256;

// The failure texts, to follow a caller's own prefix.
inline constexpr const char* kTooDeepText = "nested deeper than 256 levels";
inline constexpr const char* kNotJsonText = "not valid JSON";

// The deepest nesting of arrays and objects in `text`, brackets inside
// strings skipped. Exact for valid JSON; for anything else the parse that
// follows fails anyway.
inline int nesting_depth(std::string_view text) {
    int depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
            continue;
        }
        switch (c) {
            case '"': in_string = true; break;
            case '[':
            case '{':
                if (++depth > deepest) deepest = depth;
                break;
            case ']':
            case '}': --depth; break;
            default: break;
        }
    }
    return deepest;
}

// The value of `text`, or kTooDeepText / kNotJsonText. Never throws for bad
// input. `Json` is nlohmann::json or nlohmann::ordered_json (which keeps the
// sender's field order).
template <class Json = nlohmann::json>
Result<Json> read(std::string_view text) {
    if (nesting_depth(text) > kMaxDepth) return fail(kTooDeepText);
    Json value = Json::parse(text, nullptr, false);
    if (value.is_discarded()) return fail(kNotJsonText);
    return Result<Json>(std::move(value));
}

}  // namespace orb::json_text
