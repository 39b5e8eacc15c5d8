/*
 * Parses a request with the shared reader and puts the bridge's own prefix on its failure text.
 */
#include "bridge/request_text.h"

namespace orb::bridge {

Result<nlohmann::json> parse_request_text(std::string_view text) {
    auto parsed = json_text::read(text);
    if (!parsed) return fail("Malformed request: " + parsed.error() + ".");
    return parsed;
}

}  // namespace orb::bridge
