// The OSC input listener: one UDP socket, one thread, a flood bound.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "osc_input/osc_input.h"

namespace orb::osc_input {

namespace {

using Clock = std::chrono::steady_clock;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

std::string endpoint_text(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

}  // namespace

struct OscListener::State {
    ListenOptions options;
    OnMessage on_message;
    Fd socket;
    Fd wake{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    uint16_t port = 0;
    std::thread thread;

    mutable std::mutex mutex;  // guards stats
    ListenStats stats;

    // The flood bound: messages passed on in the current one-second window.
    Clock::time_point window_start{};
    uint32_t in_window = 0;

    explicit State(int fd) : socket(fd) {}

    bool admit(Clock::time_point now) {
        if (now - window_start >= std::chrono::seconds(1)) {
            window_start = now;
            in_window = 0;
        }
        if (in_window >= options.max_messages_per_second) return false;
        ++in_window;
        return true;
    }

    void handle(std::span<const uint8_t> bytes, const sockaddr_in& from) {
        auto decoded = decode_packet(bytes);
        auto* messages = std::get_if<std::vector<Message>>(&decoded);
        const auto now = Clock::now();
        std::vector<const Message*> admitted;
        {
            std::lock_guard lock(mutex);
            ++stats.packets;
            if (!messages) {
                ++stats.malformed;
                return;
            }
            for (const Message& m : *messages) {
                if (admit(now)) {
                    admitted.push_back(&m);
                    ++stats.messages;
                } else {
                    ++stats.dropped;
                }
            }
        }
        if (admitted.empty()) return;
        const std::string sender = endpoint_text(from);
        for (const Message* m : admitted) on_message(*m, sender);
    }

    void run() {
        std::vector<uint8_t> buffer(kMaxDatagram);
        pollfd fds[2] = {{socket.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
        for (;;) {
            const int ready = ::poll(fds, 2, -1);
            if (ready < 0 && errno != EINTR) return;
            if (fds[1].revents) return;
            if (ready <= 0) continue;
            for (;;) {
                sockaddr_in from{};
                socklen_t len = sizeof from;
                const ssize_t n = ::recvfrom(socket.get(), buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT,
                                             reinterpret_cast<sockaddr*>(&from), &len);
                if (n < 0) break;
                if (size_t(n) > buffer.size()) {
                    std::lock_guard lock(mutex);
                    ++stats.packets;
                    ++stats.malformed;
                    continue;
                }
                handle(std::span<const uint8_t>(buffer.data(), size_t(n)), from);
            }
        }
    }
};

std::variant<std::unique_ptr<OscListener>, std::string> OscListener::open(const ListenOptions& options,
                                                                           OnMessage on_message) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(options.port);
    if (inet_pton(AF_INET, options.address.c_str(), &local.sin_addr) != 1) return kBadBindAddressText + options.address;
    auto state = std::make_unique<State>(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (state->socket.get() < 0 || state->wake.get() < 0) return kBindFailedText + std::string(std::strerror(errno));
    // No SO_REUSEADDR: a port another program holds must be refused, not shared.
    if (::bind(state->socket.get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const int err = errno;
        if (err == EADDRINUSE) return kPortInUseText + std::to_string(options.port);
        if (err == EADDRNOTAVAIL) return kAddressNotHereText + options.address;
        return kBindFailedText + std::string(std::strerror(err));
    }
    // Room for a burst while the thread is busy with the previous datagram.
    const int receive_buffer = 1 << 20;
    setsockopt(state->socket.get(), SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    getsockname(state->socket.get(), reinterpret_cast<sockaddr*>(&bound), &len);
    state->port = ntohs(bound.sin_port);
    state->options = options;
    state->on_message = std::move(on_message);
    state->thread = std::thread([s = state.get()] {
        pthread_setname_np(pthread_self(), "orb-osc-in");
        s->run();
    });
    return std::unique_ptr<OscListener>(new OscListener(std::move(state)));
}

OscListener::OscListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

OscListener::~OscListener() {
    const uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(state_->wake.get(), &one, sizeof one);
    state_->thread.join();
}

uint16_t OscListener::port() const { return state_->port; }
const std::string& OscListener::address() const { return state_->options.address; }

ListenStats OscListener::stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

}  // namespace orb::osc_input
