/*
 * Plays the interface on the master side of a pseudo-terminal while the driver uses the slave
 * side. A background thread polls the master, stores what arrives and feeds it byte by byte to a
 * small state machine that turns it into messages. Tests read the results through accessors that
 * share one mutex with that thread, and can block on a condition variable until enough messages
 * are in. Bytes for the driver are built as complete messages and written straight to the master.
 * Shutdown has to stop the thread before the descriptors it polls are closed.
 */
#include "enttec/testing/enttec_simulator.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "common/write_all.h"

namespace orb::enttec::testing {

namespace {

constexpr uint8_t kStart = 0x7E;
constexpr uint8_t kEnd = 0xE7;

// Takes its reason from errno, so it must be called before another system call can change that
// value.
[[noreturn]] void fail(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

EnttecSimulator::EnttecSimulator() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0) fail("posix_openpt");
    if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0) fail("grantpt/unlockpt");
    char name[128] = {};
    if (::ptsname_r(master_, name, sizeof name) != 0) fail("ptsname_r");
    path_ = name;

    // Raw from the start: bytes written before the driver opens the port must
    // not be echoed back or edited by the line discipline.
    termios tio{};
    // On Linux these calls on the master act on the settings of the slave, so no slave needs to be
    // open yet.
    if (::tcgetattr(master_, &tio) != 0) fail("tcgetattr");
    ::cfmakeraw(&tio);
    if (::tcsetattr(master_, TCSANOW, &tio) != 0) fail("tcsetattr");

    // With one slave descriptor held open, the master sees no hang-up when the driver closes its
    // own, and bytes already queued are kept.
    slave_keepalive_ = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave_keepalive_ < 0) fail("open the slave side");
    if (::pipe2(stop_pipe_, O_CLOEXEC) != 0) fail("pipe2");
    // Started last, because the loop uses the master and the stop pipe from its first step.
    reader_ = std::thread([this] { reader_loop(); });
}

EnttecSimulator::~EnttecSimulator() {
    hang_up();
    if (slave_keepalive_ >= 0) ::close(slave_keepalive_);
    for (int fd : stop_pipe_)
        if (fd >= 0) ::close(fd);
}

// The order matters: wake the thread, join it, then close the master, so that it never polls a
// closed descriptor. A second call, such as the destructor's after a test hung up, finds nothing
// left to do.
void EnttecSimulator::hang_up() {
    if (reader_.joinable()) {
        const char stop = 1;
        (void)!::write(stop_pipe_[1], &stop, 1);
        reader_.join();
    }
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

void EnttecSimulator::reader_loop() {
    uint8_t buffer[4096];
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stop_pipe_[0], POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Checked before the data, so a stop wins even while input is still waiting.
        if (fds[1].revents) return;
        if (fds[0].revents & POLLIN) {
            ssize_t got = ::read(master_, buffer, sizeof buffer);
            if (got <= 0) {
                if (got < 0 && errno == EINTR) continue;
                // No slave side open at the moment; try again shortly.
                ::usleep(1000);
                continue;
            }
            // One lock covers the raw bytes and the parsing of the whole chunk, so a test that
            // sees a message also finds its bytes in the raw copy.
            std::lock_guard lock(mutex_);
            raw_.insert(raw_.end(), buffer, buffer + got);
            for (ssize_t i = 0; i < got; ++i) parse(buffer[i]);
        } else if (fds[0].revents) {
            ::usleep(1000);
        }
    }
}

// Called with mutex_ held.
void EnttecSimulator::parse(uint8_t byte) {
    switch (stage_) {
    case Stage::start:
        if (byte == kStart) stage_ = Stage::label;
        else ++framing_errors_;
        return;
    case Stage::label:
        label_ = byte;
        stage_ = Stage::len_lo;
        return;
    case Stage::len_lo:
        length_ = byte;
        stage_ = Stage::len_hi;
        return;
    case Stage::len_hi:
        // The low byte came first: 0x01 then 0x02 gives 0x0201 = 513.
        length_ |= static_cast<size_t>(byte) << 8;
        data_.clear();
        // An empty message must skip the data stage, which compares sizes after adding a byte and
        // would never match zero.
        stage_ = length_ ? Stage::data : Stage::end;
        return;
    case Stage::data:
        data_.push_back(byte);
        if (data_.size() == length_) stage_ = Stage::end;
        return;
    case Stage::end:
        if (byte == kEnd) {
            messages_.push_back({label_, data_, std::chrono::steady_clock::now()});
            arrived_.notify_all();
        } else {
            ++framing_errors_;
        }
        stage_ = Stage::start;
        return;
    }
}

std::vector<ReceivedMessage> EnttecSimulator::messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

ReceivedMessage EnttecSimulator::last_message() const {
    std::lock_guard lock(mutex_);
    return messages_.empty() ? ReceivedMessage{} : messages_.back();
}

Bytes EnttecSimulator::raw_received() const {
    std::lock_guard lock(mutex_);
    return raw_;
}

size_t EnttecSimulator::message_count() const {
    std::lock_guard lock(mutex_);
    return messages_.size();
}

size_t EnttecSimulator::framing_errors() const {
    std::lock_guard lock(mutex_);
    return framing_errors_;
}

bool EnttecSimulator::wait_for_messages(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so messages that are already in count. The mutex is
    // released during the wait, which lets the reader thread add more.
    return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
}

// The parser's stage is left alone, so a message that is half received at this point still
// completes afterwards.
void EnttecSimulator::clear_received() {
    std::lock_guard lock(mutex_);
    messages_.clear();
    raw_.clear();
    framing_errors_ = 0;
}

Bytes EnttecSimulator::message(uint8_t label, std::span<const uint8_t> data, uint8_t end) {
    Bytes out{kStart, label, static_cast<uint8_t>(data.size() & 0xFF), static_cast<uint8_t>((data.size() >> 8) & 0xFF)};
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(end);
    return out;
}

Bytes EnttecSimulator::dmx_packet(std::span<const uint8_t> channels, uint8_t status, uint8_t start_code) {
    // Both bytes count towards the length: 24 channels give N = 26.
    Bytes data{status, start_code};
    data.insert(data.end(), channels.begin(), channels.end());
    return message(5, data);
}

void EnttecSimulator::send_raw(std::span<const uint8_t> bytes) {
    if (int err = write_all(master_, bytes)) {
        // The returned error code is put into errno, where fail() looks for it.
        errno = err;
        fail("write to the pseudo-terminal");
    }
}

void EnttecSimulator::send_message(uint8_t label, std::span<const uint8_t> data, uint8_t end) {
    send_raw(message(label, data, end));
}

void EnttecSimulator::send_dmx_packet(std::span<const uint8_t> channels, uint8_t status, uint8_t start_code) {
    send_raw(dmx_packet(channels, status, start_code));
}

}  // namespace orb::enttec::testing
