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

Result<NetworkInterface> usable_interface(const std::string& name) {
    bool down = false;
    for (auto& i : list_interfaces()) {
        if (i.name != name) continue;
        if (i.up) return i;
        down = true;
    }
    return fail((down ? kInterfaceDownText : kInterfaceMissingText) + name);
}

Result<Fd> udp_socket(const std::string& local_address, uint16_t port, bool reuse) {
    return net::bind_udp({.address = local_address, .port = port, .reuse_address = reuse, .broadcast = true,
                          .nonblocking = true},
                         {.bad_address = kBadDestinationText, .port_in_use = kPortInUseText, .failed = ""});
}

}  // namespace detail
}  // namespace orb::netdmx
