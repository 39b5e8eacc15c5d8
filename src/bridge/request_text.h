// Turning a request's text into JSON, safely: the shared reader's bounded
// nesting (common/json_text.h), with the bridge's own error texts.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "common/json_text.h"
#include "common/result.h"

namespace orb::bridge {

inline constexpr int kMaxJsonDepth = json_text::kMaxDepth;

// The deepest nesting of arrays and objects in `text` (strings skipped).
inline int json_nesting_depth(std::string_view text) { return json_text::nesting_depth(text); }

// Parses `text`; a failure's text is the answer a page gets ("Malformed request: ...").
Result<nlohmann::json> parse_request_text(std::string_view text);

}  // namespace orb::bridge
