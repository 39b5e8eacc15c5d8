#include "bridge/request_text.h"

namespace orb::bridge {

std::optional<nlohmann::json> parse_request_text(std::string_view text, std::string& error) {
    auto parsed = json_text::read(text);
    if (!parsed) {
        error = "Malformed request: " + parsed.error() + ".";
        return std::nullopt;
    }
    return std::move(parsed).value();
}

}  // namespace orb::bridge
