// Sends one OSC 1.0 message as one UDP datagram; keeps no state between calls.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace orb::osc {

// One argument as it travels on the bridge and in the show document.
struct OscArg {
    std::string type;       // "int", "float", "string" or "boolean"
    nlohmann::json value;   // any JSON value; which kinds count depends on `type`
};

struct SendOscRequest {
    std::string host;
    uint16_t port = 0;
    std::string address;
    std::vector<OscArg> args;
};

// A converted argument, ready to encode: i, f, s, or T/F.
using OscValue = std::variant<int32_t, float, std::string, bool>;

// Converts the bridge arguments in order. A known type with a value of the
// wrong JSON kind is left out; an unknown type stops the conversion and the
// error text is returned instead.
struct ConvertedArgs {
    std::vector<OscValue> values;
    std::optional<std::string> error;
};
ConvertedArgs convert_args(const std::vector<OscArg>& args);

// The datagram bytes: address, type tags, data, each padded to 4 bytes.
std::vector<uint8_t> encode_message(const std::string& address, const std::vector<OscValue>& values);

// Command `send_osc_message`: nullopt on success, else the error text.
std::optional<std::string> send_osc_message(const SendOscRequest& request);

}  // namespace orb::osc
