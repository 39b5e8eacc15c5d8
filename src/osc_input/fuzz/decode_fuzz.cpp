// libFuzzer target for the OSC input decoder: any datagram at all. Checked on
// every accepted packet: at most kMaxMessagesPerPacket messages, each address
// starting with '/', and the JSON the listener would emit can be written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "osc_input/osc_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace orb::osc_input;
    auto r = decode_packet(std::span<const uint8_t>(data, size));
    if (auto* messages = std::get_if<std::vector<Message>>(&r)) {
        if (messages->size() > kMaxMessagesPerPacket) std::abort();
        for (const auto& m : *messages) {
            if (m.address.empty() || m.address[0] != '/') std::abort();
            (void)to_json(m).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return 0;
}
