// The arguments of the DMX commands.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orb::dmx {

// Where a network output sends and a network input listens ("artnet" and
// "sacn" sources); the universe is the request's own.
struct NetworkSettings {
    std::string interface_name;  // "" lets the system choose (output) or listens on all (input)
    std::string destination;     // output only: a unicast address, or "" for broadcast / multicast
    std::optional<uint32_t> priority;  // sACN output only, 0..200
};

struct SendDmxRequest {
    std::string source_id;
    uint32_t universe = 0;
    std::vector<uint8_t> data;  // channel 1 first
    std::optional<NetworkSettings> network;
};

struct StartDmxRecordRequest {
    std::string source_id;
    uint32_t universe = 0;
    std::optional<NetworkSettings> network;
};

}  // namespace orb::dmx
