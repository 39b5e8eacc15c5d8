// UDP for the modules that speak it (network DMX, OSC in and out): an owned
// descriptor, a socket bound as the module asks, and a listener thread that
// waits on one socket and stops when its owner goes.
//
//   auto socket = net::bind_udp({.address = "0.0.0.0", .port = 8000}, kTexts);
//   auto listener = net::UdpListener::start(std::move(socket.value()), 1500, "orb-osc-in",
//       [&](std::span<const uint8_t> bytes, const sockaddr_in& from, bool truncated) { ... });
#pragma once

#include <netinet/in.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "common/result.h"

namespace orb::net {

// An owned file descriptor; closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::optional<in_addr> parse_ipv4(std::string_view text);
// "192.168.1.20:6454"
std::string endpoint_text(const sockaddr_in& address);

struct UdpBind {
    std::string address;          // an IPv4 address to bind to; "" for every address
    uint16_t port = 0;            // 0: the system picks one
    bool reuse_address = false;   // share the port with other sockets that ask the same
    bool broadcast = false;       // may send to broadcast addresses
    bool nonblocking = false;
    int receive_buffer = 0;       // bytes; 0 keeps the system's size
};

// How a module words a failed bind. Each text is followed by what it names:
// the address for `bad_address` and `address_not_here`, the port for
// `port_in_use`, the system's message for `failed`. A null text falls back
// to `failed`.
struct BindTexts {
    const char* bad_address = nullptr;
    const char* port_in_use = nullptr;
    const char* address_not_here = nullptr;
    const char* failed = "";
};

Result<Fd> bind_udp(const UdpBind& bind, const BindTexts& texts);

// The port a bound socket was given.
uint16_t bound_port(const Fd& socket);

// One thread waiting on one UDP socket. `on_datagram` gets every datagram as
// it is read (`truncated` when it was larger than the buffer, whose bytes
// are then not all there); `on_idle`, when given, runs whenever `idle_every`
// passes without a datagram. Both run on the listener's thread. The
// destructor wakes the thread, waits for it and closes the socket.
class UdpListener {
public:
    using OnDatagram = std::function<void(std::span<const uint8_t> bytes, const sockaddr_in& from, bool truncated)>;

    static Result<std::unique_ptr<UdpListener>> start(Fd socket, std::size_t buffer_size, const char* thread_name,
                                                      OnDatagram on_datagram, std::function<void()> on_idle = {},
                                                      std::chrono::milliseconds idle_every = {});
    ~UdpListener();
    UdpListener(const UdpListener&) = delete;
    UdpListener& operator=(const UdpListener&) = delete;

    const Fd& socket() const;

private:
    struct State;
    explicit UdpListener(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace orb::net
