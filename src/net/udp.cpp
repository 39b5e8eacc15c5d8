/*
 * Opens IPv4 UDP sockets and runs a thread that reads one of them. An Fd from bind_udp is moved
 * into UdpListener::start, which stores it in a State together with the callbacks and then starts
 * the thread on that State. The thread polls the socket and an eventfd; the destructor writes to
 * the eventfd and joins before State, and with it both descriptors, goes.
 */
#include "net/udp.h"

#include <arpa/inet.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace orb::net {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    // Without this check a self-move would close the descriptor and then lose it.
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

std::optional<in_addr> parse_ipv4(std::string_view text) {
    in_addr a{};
    // inet_pton needs a zero-terminated string, which a view does not promise, hence the copy. It
    // answers 1 only for a valid dotted address.
    if (inet_pton(AF_INET, std::string(text).c_str(), &a) != 1) return std::nullopt;
    return a;
}

std::string endpoint_text(const sockaddr_in& address) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

Result<Fd> bind_udp(const UdpBind& bind, const BindTexts& texts) {
    // `what` is used only with a text of its own; the fallback words errno instead, so this has to
    // run before another call overwrites errno.
    auto worded = [&](const char* text, const std::string& what) {
        return text ? fail(text + what) : fail(texts.failed + std::string(std::strerror(errno)));
    };
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(bind.port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!bind.address.empty()) {
        auto a = parse_ipv4(bind.address);
        // No system error stands behind a malformed address, so even the fallback is followed by
        // the address: "Cannot listen: " and "nowhere" give "Cannot listen: nowhere".
        if (!a) return fail((texts.bad_address ? texts.bad_address : texts.failed) + bind.address);
        local.sin_addr = *a;
    }
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | (bind.nonblocking ? SOCK_NONBLOCK : 0), 0));
    if (!fd) return fail(texts.failed + std::string(std::strerror(errno)));
    const int on = 1;
    // SO_REUSEADDR has to be set before bind, which is where the system decides whether the port
    // may be shared.
    if (bind.reuse_address) setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind.broadcast) setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    if (::bind(fd.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE) return worded(texts.port_in_use, std::to_string(bind.port));
        if (errno == EADDRNOTAVAIL) return worded(texts.address_not_here, bind.address);
        return fail(texts.failed + std::string(std::strerror(errno)));
    }
    if (bind.receive_buffer > 0)
        setsockopt(fd.get(), SOL_SOCKET, SO_RCVBUF, &bind.receive_buffer, sizeof bind.receive_buffer);
    return fd;
}

uint16_t bound_port(const Fd& socket) {
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    if (getsockname(socket.get(), reinterpret_cast<sockaddr*>(&bound), &len) != 0) return 0;
    return ntohs(bound.sin_port);
}

// Lives on the heap, so the thread's plain pointer to it stays good when ownership moves into the
// UdpListener.
struct UdpListener::State {
    Fd socket;
    Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};  // written once to stop the thread
    std::vector<uint8_t> buffer;
    OnDatagram on_datagram;
    std::function<void()> on_idle;
    int idle_ms = -1;
    std::thread thread;

    void run() {
        pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, idle_ms);
            if (ready < 0 && errno != EINTR) return;
            // The eventfd is never read, so once written it stays readable and the next poll
            // returns at once.
            if (fds[1].revents) return;
            // Also reached after an interrupted wait or an event without readable data, so on_idle
            // may run earlier than idle_ms.
            if (ready <= 0 || !(fds[0].revents & POLLIN)) {
                if (on_idle) on_idle();
                continue;
            }
            // Drain what is queued; a flood is read and judged by the owner, never kept.
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                // MSG_TRUNC returns the datagram's full length: 20 bytes sent to an 8-byte buffer
                // give n = 20, so `truncated` is set and the span is cut to 8. MSG_DONTWAIT ends
                // the drain on an empty queue even if the socket is a blocking one.
                const ssize_t n = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) break;
                const bool truncated = std::size_t(n) > buffer.size();
                // The span points into the one shared buffer, which the next read overwrites; a
                // callback that keeps the bytes must copy them.
                on_datagram(std::span<const uint8_t>(buffer.data(), truncated ? buffer.size() : std::size_t(n)), from,
                            truncated);
            }
        }
    }
};

Result<std::unique_ptr<UdpListener>> UdpListener::start(Fd socket, std::size_t buffer_size, const char* thread_name,
                                                        OnDatagram on_datagram, std::function<void()> on_idle,
                                                        std::chrono::milliseconds idle_every) {
    auto state = std::make_unique<State>();
    if (!state->wake) return fail(std::strerror(errno));
    state->socket = std::move(socket);
    state->buffer.resize(buffer_size);
    state->on_datagram = std::move(on_datagram);
    state->on_idle = std::move(on_idle);
    // Without on_idle, -1 makes poll wait without limit. With it, idle_every must be given too, as
    // its default of 0 makes poll return at once.
    state->idle_ms = state->on_idle ? int(idle_every.count()) : -1;
    // Started last: the thread reads the other fields without a lock.
    state->thread = std::thread([s = state.get(), name = std::string(thread_name)] {
        // Linux takes at most 15 characters and refuses a longer name outright, so it is cut here.
        pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
        s->run();
    });
    return std::unique_ptr<UdpListener>(new UdpListener(std::move(state)));
}

UdpListener::UdpListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Must not run inside a callback, where the thread would be joining itself.
UdpListener::~UdpListener() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wake.get(), &one, sizeof one);
    state_->thread.join();
}

const Fd& UdpListener::socket() const { return state_->socket; }

}  // namespace orb::net
