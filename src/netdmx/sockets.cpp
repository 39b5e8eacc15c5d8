#include "netdmx/sockets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace orb::netdmx {

const char* protocol_name(Protocol p) { return p == Protocol::artnet ? "artnet" : "sacn"; }

std::optional<Protocol> protocol_from_name(std::string_view name) {
    if (name == "artnet") return Protocol::artnet;
    if (name == "sacn") return Protocol::sacn;
    return std::nullopt;
}

namespace {

// The C library reports an interface's own address as its broadcast address
// when none was set on it (an address added without "brd"), and a datagram
// sent there never leaves the machine. The netmask says where the subnet's
// broadcast is; the kernel takes that address as the subnet's broadcast
// whether or not one was set.
std::optional<in_addr> broadcast_of(const ifaddrs& i) {
    if (!(i.ifa_flags & IFF_BROADCAST) || (i.ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT))) return std::nullopt;
    const uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i.ifa_addr)->sin_addr.s_addr);
    if (i.ifa_broadaddr && i.ifa_broadaddr->sa_family == AF_INET) {
        const uint32_t set = ntohl(reinterpret_cast<const sockaddr_in*>(i.ifa_broadaddr)->sin_addr.s_addr);
        if (set != address && set != 0) return in_addr{htonl(set)};
    }
    if (!i.ifa_netmask || i.ifa_netmask->sa_family != AF_INET) return std::nullopt;
    const uint32_t mask = ntohl(reinterpret_cast<const sockaddr_in*>(i.ifa_netmask)->sin_addr.s_addr);
    // /31 and /32 have no broadcast address.
    if ((~mask) < 3) return std::nullopt;
    return in_addr{htonl(address | ~mask)};
}

}  // namespace

std::vector<NetworkInterface> list_interfaces() {
    std::vector<NetworkInterface> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        NetworkInterface n;
        n.name = i->ifa_name;
        char text[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
        n.address = text;
        if (auto broadcast = broadcast_of(*i)) {
            inet_ntop(AF_INET, &*broadcast, text, sizeof text);
            n.broadcast = text;
        }
        n.up = (i->ifa_flags & IFF_UP) != 0;
        n.multicast = (i->ifa_flags & IFF_MULTICAST) != 0;
        n.loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        out.push_back(std::move(n));
    }
    freeifaddrs(list);
    return out;
}

namespace detail {

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

Fd& Fd::operator=(Fd&& o) noexcept {
    if (this != &o) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = o.fd_;
        o.fd_ = -1;
    }
    return *this;
}

std::optional<in_addr> parse_ipv4(const std::string& text) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return a;
}

std::string format_endpoint(const sockaddr_in& a) {
    char text[INET_ADDRSTRLEN] = {};
    inet_ntop(AF_INET, &a.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(a.sin_port));
}

std::variant<NetworkInterface, std::string> usable_interface(const std::string& name) {
    bool down = false;
    for (auto& i : list_interfaces()) {
        if (i.name != name) continue;
        if (i.up) return i;
        down = true;
    }
    return (down ? kInterfaceDownText : kInterfaceMissingText) + name;
}

std::variant<Fd, std::string> udp_socket(const std::string& local_address, uint16_t port, bool reuse) {
    Fd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return std::string(std::strerror(errno));
    const int on = 1;
    if (reuse) setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    setsockopt(fd.get(), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!local_address.empty()) {
        auto a = parse_ipv4(local_address);
        if (!a) return kBadDestinationText + local_address;
        local.sin_addr = *a;
    }
    if (::bind(fd.get(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        if (errno == EADDRINUSE) return kPortInUseText + std::to_string(port);
        return std::string(std::strerror(errno));
    }
    return fd;
}

}  // namespace detail
}  // namespace orb::netdmx
