// libFuzzer target for browser mode's WebSocket frames: the text of a frame
// as the server turns it into a request. Checked: a refused frame says why;
// an accepted one is nested no deeper than the limit and can be copied and
// written out again (the answer echoes its id, the event log prints it).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bridge/request_text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orb::bridge;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_request_text(text);
    if (!parsed) {
        if (parsed.error().empty()) std::abort();
        return 0;
    }
    if (json_nesting_depth(text) > kMaxJsonDepth) std::abort();
    nlohmann::json copy = parsed.value();
    (void)copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (copy.is_object() && copy.contains("id")) (void)nlohmann::json{{"id", copy["id"]}}.dump();
    return 0;
}
