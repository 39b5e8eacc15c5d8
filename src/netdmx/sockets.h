// Inside the network DMX module: UDP sockets and interface look-ups.
#pragma once

#include <netinet/in.h>

#include <optional>
#include <string>
#include <variant>

#include "netdmx/netdmx.h"

namespace orb::netdmx::detail {

// An owned file descriptor.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd();
    Fd(Fd&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
    Fd& operator=(Fd&& o) noexcept;
    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }

private:
    int fd_ = -1;
};

std::optional<in_addr> parse_ipv4(const std::string& text);
std::string format_endpoint(const sockaddr_in& a);

// The named interface when it is up, else why it cannot be used (not on
// this machine, or down).
std::variant<NetworkInterface, std::string> usable_interface(const std::string& name);

// A UDP socket bound to `local_address`:`port` (any address for ""),
// or the error text.
std::variant<Fd, std::string> udp_socket(const std::string& local_address, uint16_t port, bool reuse);

}  // namespace orb::netdmx::detail
