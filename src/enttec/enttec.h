// The Enttec DMX USB Pro driver.
//
// An EnttecDevice owns one open serial port and does one operation per call:
// send a whole 512-channel universe (a label-6 message) or read one received
// DMX packet (a label-5 message). It knows nothing of device ids, caching or
// timing. The wire framing of both directions is
//
//   0x7E, label, length N (LSB first, 2 bytes), N data bytes, 0xE7
//
// Copies of a device share the port; every call takes the port's lock for its
// whole duration, so operations on one device never interleave. The port is
// closed (and its exclusive claim released) when the last copy is dropped.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/result.h"

namespace orb::enttec {

inline constexpr const char* kLogTarget = "orbelune_design::enttec";
inline constexpr const char* kOpenErrorPrefix = "Failed to open port";
inline constexpr const char* kSendTraceText = "Sending 512 bytes DMX frame";

inline constexpr size_t kUniverseSize = 512;
inline constexpr uint8_t kStartDelimiter = 0x7E;
inline constexpr uint8_t kEndDelimiter = 0xE7;
inline constexpr uint8_t kLabelReceivedDmx = 5;
inline constexpr uint8_t kLabelSendDmx = 6;
inline constexpr uint8_t kDmxStartCode = 0x00;
// A received packet holds the receive status, the start code and at most 513
// channel values.
inline constexpr size_t kMaxReceivedLength = 515;
// How many bytes a read looks through for a start delimiter before giving up.
inline constexpr size_t kStartSearchLimit = 1024;
// A sent universe: 5 header bytes (with the start code), 512 values, end byte.
inline constexpr size_t kSendMessageSize = 4 + 1 + kUniverseSize + 1;

using DmxFrame = std::array<uint8_t, kUniverseSize>;

// What the driver needs from a serial port. The real one is opened with
// open_serial_port(); tests and the fuzzer put a scripted peer behind it.
class Port {
public:
    virtual ~Port() = default;
    // One byte, or nothing when none arrives within the port's time-out or
    // the read fails.
    virtual std::optional<uint8_t> read_byte() = 0;
    // Writes every byte. Answers the system's error text on failure.
    virtual Result<void> write_all(std::span<const uint8_t> bytes) = 0;
};

// Opens a serial port by path: 115200 baud, 8 data bits, no parity, 1 stop
// bit, no flow control, 10 ms read and write time-outs, exclusive (a second
// open of the same device fails while this one is open, also for root). The
// DTR line is left as the system sets it. A failure answers the system's
// description of it.
Result<std::unique_ptr<Port>> open_serial_port(const std::string& path);

class EnttecDevice {
public:
    // Opens the interface on a serial port path. A failure answers
    // "Failed to open port PATH: reason".
    static Result<EnttecDevice> open(const std::string& path);

    // A device over an already open port (a scripted one in tests).
    explicit EnttecDevice(std::unique_ptr<Port> port);

    // Sends one universe, channel 1 first, as a 518-byte label-6 message.
    // Answers the write failure's text; the device stays usable either way.
    Result<void> send_dmx(const DmxFrame& frame);

    // Reads one received DMX packet: the channel values from channel 1 (0 to
    // 513 of them). Answers nothing on a time-out, a read failure or any
    // malformed or unexpected message; it never reports an error. A partly
    // read message is abandoned and the next call searches for 0x7E again.
    std::optional<std::vector<uint8_t>> read_dmx();

    // The label-6 message for one universe.
    static std::array<uint8_t, kSendMessageSize> send_message(const DmxFrame& frame);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace orb::enttec
