// The OSC input listener: one UDP socket, one thread, a flood bound.
#include <netinet/in.h>

#include <chrono>
#include <mutex>

#include "net/udp.h"
#include "osc_input/osc_input.h"

namespace orb::osc_input {

namespace {

using Clock = std::chrono::steady_clock;

}  // namespace

struct OscListener::State {
    ListenOptions options;
    OnMessage on_message;
    uint16_t port = 0;
    std::unique_ptr<net::UdpListener> listener;

    mutable std::mutex mutex;  // guards stats
    ListenStats stats;

    // The flood bound: messages passed on in the current one-second window.
    Clock::time_point window_start{};
    uint32_t in_window = 0;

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
        const std::string sender = net::endpoint_text(from);
        for (const Message* m : admitted) on_message(*m, sender);
    }
};

Result<std::unique_ptr<OscListener>> OscListener::open(const ListenOptions& options, OnMessage on_message) {
    // An empty address names no address here (to the socket it would mean every one).
    if (options.address.empty()) return fail(kBadBindAddressText);
    // No address reuse: a port another program holds must be refused, not
    // shared. A big receive buffer leaves room for a burst while the thread
    // is busy with the previous datagram.
    auto socket = net::bind_udp({.address = options.address, .port = options.port, .receive_buffer = 1 << 20},
                                {.bad_address = kBadBindAddressText,
                                 .port_in_use = kPortInUseText,
                                 .address_not_here = kAddressNotHereText,
                                 .failed = kBindFailedText});
    if (!socket) return fail(socket.error());
    auto state = std::make_unique<State>();
    state->port = net::bound_port(socket.value());
    state->options = options;
    state->on_message = std::move(on_message);
    auto listening = net::UdpListener::start(
        std::move(socket.value()), kMaxDatagram, "orb-osc-in",
        [s = state.get()](std::span<const uint8_t> bytes, const sockaddr_in& from, bool truncated) {
            if (!truncated) return s->handle(bytes, from);
            std::lock_guard lock(s->mutex);
            ++s->stats.packets;
            ++s->stats.malformed;
        });
    if (!listening) return fail(kBindFailedText + listening.error());
    state->listener = std::move(listening.value());
    return std::unique_ptr<OscListener>(new OscListener(std::move(state)));
}

OscListener::OscListener(std::unique_ptr<State> state) : state_(std::move(state)) {}

OscListener::~OscListener() { state_->listener.reset(); }

uint16_t OscListener::port() const { return state_->port; }
const std::string& OscListener::address() const { return state_->options.address; }

ListenStats OscListener::stats() const {
    std::lock_guard lock(state_->mutex);
    return state_->stats;
}

}  // namespace orb::osc_input
