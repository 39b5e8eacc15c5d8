// A DMX USB Pro interface for tests: the master side of a pseudo-terminal
// whose slave path the driver opens as if it were the interface's serial port.
//
// A reader thread takes everything the driver writes, keeps the raw bytes and
// splits them into messages (0x7E, label, length, data, 0xE7); the test can
// then look at the label-6 universes it was sent. In the other direction the
// test can write label-5 packets of any length, other labels, broken end bytes
// or plain garbage.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace orb::enttec::testing {

using Bytes = std::vector<uint8_t>;

struct ReceivedMessage {
    uint8_t label = 0;
    Bytes data;  // the N data bytes (for label 6: start code, then 512 values)
    std::chrono::steady_clock::time_point arrived;
};

class EnttecSimulator {
public:
    // Throws std::runtime_error when no pseudo-terminal can be had.
    EnttecSimulator();
    ~EnttecSimulator();
    EnttecSimulator(const EnttecSimulator&) = delete;
    EnttecSimulator& operator=(const EnttecSimulator&) = delete;

    // The serial port path the driver opens ("/dev/pts/N").
    const std::string& path() const { return path_; }

    // What the driver sent.
    std::vector<ReceivedMessage> messages() const;
    ReceivedMessage last_message() const;  // empty when none came yet
    Bytes raw_received() const;
    size_t message_count() const;
    // Bytes that did not form a message (lost framing, bad end byte).
    size_t framing_errors() const;
    // Waits until at least `count` messages have arrived.
    bool wait_for_messages(size_t count, std::chrono::milliseconds timeout) const;
    void clear_received();

    // What the driver will read.
    void send_raw(std::span<const uint8_t> bytes);
    void send_message(uint8_t label, std::span<const uint8_t> data, uint8_t end = 0xE7);
    // A received-DMX packet (label 5): status, start code, channel values.
    void send_dmx_packet(std::span<const uint8_t> channels, uint8_t status = 0, uint8_t start_code = 0);

    // Closes the master side: from then on the driver's writes fail.
    void hang_up();

    static Bytes message(uint8_t label, std::span<const uint8_t> data, uint8_t end = 0xE7);
    static Bytes dmx_packet(std::span<const uint8_t> channels, uint8_t status = 0, uint8_t start_code = 0);

private:
    void reader_loop();
    void parse(uint8_t byte);

    int master_ = -1;
    int slave_keepalive_ = -1;  // keeps the tty alive while the driver has it closed
    int stop_pipe_[2] = {-1, -1};
    std::string path_;
    std::thread reader_;

    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<ReceivedMessage> messages_;
    Bytes raw_;
    size_t framing_errors_ = 0;

    // Parser state, reader thread only.
    enum class Stage { start, label, len_lo, len_hi, data, end } stage_ = Stage::start;
    uint8_t label_ = 0;
    size_t length_ = 0;
    Bytes data_;
};

}  // namespace orb::enttec::testing
