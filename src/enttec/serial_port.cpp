// The serial port under the driver: plain termios on a non-blocking file
// descriptor, with poll() for the 10 ms time-outs. libserialport is not used
// here because it cannot open pseudo-terminals, which play the interface in
// the tests.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "enttec/enttec.h"

namespace orb::enttec {

namespace {

constexpr std::chrono::milliseconds kTimeout{10};
constexpr const char* kWriteTimeoutText = "Timed out writing to the port";

std::string system_text(int error) { return std::strerror(error); }

// Waits for `events` on `fd` for at most the port time-out. Answers false on
// a time-out or a poll failure.
bool wait_for(int fd, short events) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + kTimeout;
    for (;;) {
        auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        pollfd p{fd, events, 0};
        int n = ::poll(&p, 1, static_cast<int>(left.count()));
        if (n > 0) return true;  // also on POLLHUP/POLLERR: the read or write then reports it
        if (n == 0) return false;
        if (errno != EINTR) return false;
    }
}

class SerialPort final : public Port {
public:
    explicit SerialPort(int fd) : fd_(fd) {}

    ~SerialPort() override {
        // The exclusive flag may outlive this descriptor on some ttys (a
        // pseudo-terminal whose other end stays open); clear it ourselves.
        ::ioctl(fd_, TIOCNXCL);
        ::close(fd_);  // also drops the flock
    }

    // Bytes are taken from the system in chunks, but what a call does not use
    // stays here for the next call, just as it would stay in the tty's queue.
    std::optional<uint8_t> read_byte() override {
        if (pos_ == len_ && !fill()) {
            // Nothing queued (with VMIN = VTIME = 0 the tty answers 0 bytes at
            // once): wait up to the time-out, then take what there is. After a
            // hang-up poll returns at once and the read finds nothing.
            if (!wait_for(fd_, POLLIN) || !fill()) return std::nullopt;
        }
        return buffer_[pos_++];
    }

    Result<void> write_all(std::span<const uint8_t> bytes) override {
        const uint8_t* p = bytes.data();
        size_t left = bytes.size();
        while (left > 0) {
            ssize_t n = ::write(fd_, p, left);
            if (n > 0) {
                p += n;
                left -= static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (!wait_for(fd_, POLLOUT)) return fail(kWriteTimeoutText);
                continue;
            }
            return fail(system_text(n < 0 ? errno : EIO));
        }
        return {};
    }

private:
    bool fill() {
        for (;;) {
            ssize_t n = ::read(fd_, buffer_.data(), buffer_.size());
            if (n > 0) {
                len_ = static_cast<size_t>(n);
                pos_ = 0;
                return true;
            }
            if (n < 0 && errno == EINTR) continue;
            return false;
        }
    }

    int fd_;
    std::array<uint8_t, 1024> buffer_{};
    size_t pos_ = 0;
    size_t len_ = 0;
};

Failure close_and_fail(int fd, int error) {
    if (fd >= 0) ::close(fd);
    return fail(system_text(error));
}

}  // namespace

Result<std::unique_ptr<Port>> open_serial_port(const std::string& path) {
    // O_NOCTTY: a terminal opened here must never become our controlling tty.
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return close_and_fail(-1, errno);

    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return close_and_fail(fd, errno);  // not a serial port at all

    // TIOCEXCL keeps other users out but not root; the flock holds for
    // everyone who opens the port through this driver.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return close_and_fail(fd, errno == EWOULDBLOCK ? EBUSY : errno);
    if (::ioctl(fd, TIOCEXCL) != 0) return close_and_fail(fd, errno);

    ::cfmakeraw(&tio);
    tio.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // Reads never block in the kernel; poll() bounds every wait instead.
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::cfsetispeed(&tio, B115200) != 0 || ::cfsetospeed(&tio, B115200) != 0) {
        int error = errno;
        ::ioctl(fd, TIOCNXCL);
        return close_and_fail(fd, error);
    }
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) {
        int error = errno;
        ::ioctl(fd, TIOCNXCL);
        return close_and_fail(fd, error);
    }
    return std::unique_ptr<Port>(std::make_unique<SerialPort>(fd));
}

}  // namespace orb::enttec
