#include "enttec/enttec.h"

#include <algorithm>
#include <mutex>

#include "logging/logger.h"

namespace orb::enttec {

struct EnttecDevice::Shared {
    explicit Shared(std::unique_ptr<Port> p) : port(std::move(p)) {}
    std::mutex mutex;  // held for a whole send or read
    std::unique_ptr<Port> port;
};

Result<EnttecDevice> EnttecDevice::open(const std::string& path) {
    auto opened = open_serial_port(path);
    if (!opened) return fail(std::string(kOpenErrorPrefix) + " " + path + ": " + opened.error());
    return EnttecDevice(std::move(opened).value());
}

EnttecDevice::EnttecDevice(std::unique_ptr<Port> port) : shared_(std::make_shared<Shared>(std::move(port))) {}

std::array<uint8_t, kSendMessageSize> EnttecDevice::send_message(const DmxFrame& frame) {
    constexpr size_t data_length = kUniverseSize + 1;  // start code + channels
    std::array<uint8_t, kSendMessageSize> message{};
    message[0] = kStartDelimiter;
    message[1] = kLabelSendDmx;
    message[2] = static_cast<uint8_t>(data_length & 0xFF);
    message[3] = static_cast<uint8_t>(data_length >> 8);
    message[4] = kDmxStartCode;
    std::copy(frame.begin(), frame.end(), message.begin() + 5);
    message[kSendMessageSize - 1] = kEndDelimiter;
    return message;
}

Result<void> EnttecDevice::send_dmx(const DmxFrame& frame) {
    ORB_LOG_TRACE(kLogTarget, kSendTraceText);
    const auto message = send_message(frame);
    std::lock_guard lock(shared_->mutex);
    return shared_->port->write_all(message);
}

std::optional<std::vector<uint8_t>> EnttecDevice::read_dmx() {
    std::lock_guard lock(shared_->mutex);
    Port& port = *shared_->port;

    // We may have lost framing at this point, so search for the start byte.
    bool found = false;
    for (size_t i = 0; i < kStartSearchLimit && !found; ++i) {
        auto byte = port.read_byte();
        if (!byte) return std::nullopt;
        found = *byte == kStartDelimiter;
    }
    if (!found) return std::nullopt;

    // Anything but a received DMX packet (a reply to some request) is left
    // where it is; the next call's search skips over it.
    auto label = port.read_byte();
    if (!label || *label != kLabelReceivedDmx) return std::nullopt;

    auto low = port.read_byte();
    if (!low) return std::nullopt;
    auto high = port.read_byte();
    if (!high) return std::nullopt;
    const size_t length = static_cast<size_t>(*low) | (static_cast<size_t>(*high) << 8);
    if (length == 0 || length > kMaxReceivedLength) return std::nullopt;

    std::vector<uint8_t> data;
    data.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        auto byte = port.read_byte();
        if (!byte) return std::nullopt;
        data.push_back(*byte);
    }
    auto end = port.read_byte();
    if (!end || *end != kEndDelimiter) return std::nullopt;

    // The receive status and the start code are passed over unread: a packet
    // with a receive error or a non-zero start code still counts.
    const size_t skip = std::min<size_t>(2, data.size());
    data.erase(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(skip));
    return data;
}

}  // namespace orb::enttec
