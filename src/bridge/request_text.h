// Turning a request's text into JSON, safely: bounded nesting, so that no
// request can exhaust the stack of the code that later copies or prints it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orb::bridge {

inline constexpr int kMaxJsonDepth = 256;

// The deepest nesting of arrays and objects in `text` (strings skipped).
int json_nesting_depth(std::string_view text);

// Parses `text`; on failure answers nullopt with the reason in `error`.
std::optional<nlohmann::json> parse_request_text(std::string_view text, std::string& error);

}  // namespace orb::bridge
