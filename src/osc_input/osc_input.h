// OSC input: a decoder for incoming OSC 1.0 packets and a UDP listener that
// hands every decoded message to one callback.
//
// Everything that arrives is hostile. The decoder checks every length, pad
// and type tag against the datagram and never reads past it; bundles may
// nest at most kMaxBundleDepth deep and a packet yields at most
// kMaxMessagesPerPacket messages. The listener passes on at most
// `max_messages_per_second` messages and counts the rest as dropped, so a
// flood costs a counter, not the show.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orb::osc_input {

inline constexpr size_t kMaxBundleDepth = 8;
inline constexpr size_t kMaxMessagesPerPacket = 64;
// A UDP datagram can be no longer; the listener reads no more.
inline constexpr size_t kMaxDatagram = 65536;

// One decoded argument. `type` is one of "int", "float", "string",
// "boolean" (the kinds cues send), or "int64", "double", "blob", "nil",
// "impulse", "timetag", "char", "color", "midi", "symbol".
struct Arg {
    std::string type;
    nlohmann::json value;  // null for nil and impulse; a blob's byte count
};

struct Message {
    std::string address;
    std::vector<Arg> args;
};

// Why a packet was refused.
enum class DecodeError {
    empty,
    truncated,       // a length or a value runs past the end
    bad_padding,     // a string without its NUL, or a non-NUL pad byte
    bad_address,     // does not start with '/'
    bad_type_tags,   // missing ',' or an unknown tag
    bad_bundle,      // a bundle element of a bad size
    too_deep,        // bundles nested past kMaxBundleDepth
    too_many,        // more than kMaxMessagesPerPacket messages
};
const char* decode_error_text(DecodeError e);

// The messages of one datagram in order (a bundle's messages flattened), or
// why it was refused; a refused packet yields nothing at all.
std::variant<std::vector<Message>, DecodeError> decode_packet(std::span<const uint8_t> bytes);

// {"address", "args": [{"type", "value"}...]}.
nlohmann::json to_json(const Message& message);

// ---- listener ----------------------------------------------------------

inline constexpr const char* kBadBindAddressText = "The OSC input address is not an IPv4 address: ";
inline constexpr const char* kAddressNotHereText = "The OSC input address is not on this machine: ";
inline constexpr const char* kPortInUseText = "The OSC input port is in use by another program: ";
inline constexpr const char* kBadPortText = "The OSC input port must be 1 to 65535";
inline constexpr const char* kBindFailedText = "The OSC input port cannot be opened: ";

struct ListenOptions {
    std::string address = "0.0.0.0";
    uint16_t port = 0;  // 0 only in tests: any free port
    uint32_t max_messages_per_second = 1000;
};

struct ListenStats {
    uint64_t packets = 0;    // datagrams read
    uint64_t messages = 0;   // messages passed on
    uint64_t malformed = 0;  // datagrams refused by the decoder or too long
    uint64_t dropped = 0;    // messages beyond the flood bound
};

class OscListener {
public:
    // Runs on the listener's own thread, one call per message, in order.
    using OnMessage = std::function<void(const Message& message, const std::string& sender)>;

    // Binds and starts the thread.
    static Result<std::unique_ptr<OscListener>> open(const ListenOptions& options, OnMessage on_message);
    // Stops the thread and closes the socket.
    ~OscListener();
    OscListener(const OscListener&) = delete;
    OscListener& operator=(const OscListener&) = delete;

    uint16_t port() const;
    const std::string& address() const;
    ListenStats stats() const;

    struct State;

private:
    explicit OscListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orb::osc_input
