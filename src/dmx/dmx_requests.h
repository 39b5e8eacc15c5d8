// The arguments of the DMX commands.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orb::dmx {

struct SendDmxRequest {
    std::string source_id;
    uint32_t universe = 0;
    std::vector<uint8_t> data;  // channel 1 first
};

struct StartDmxRecordRequest {
    std::string source_id;
    uint32_t universe = 0;
};

}  // namespace orb::dmx
