#include "bridge/request_text.h"

namespace orb::bridge {

int json_nesting_depth(std::string_view text) {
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

std::optional<nlohmann::json> parse_request_text(std::string_view text, std::string& error) {
    if (json_nesting_depth(text) > kMaxJsonDepth) {
        error = "Malformed request: nested deeper than " + std::to_string(kMaxJsonDepth) + " levels.";
        return std::nullopt;
    }
    auto parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        error = "Malformed request: not valid JSON.";
        return std::nullopt;
    }
    return parsed;
}

}  // namespace orb::bridge
