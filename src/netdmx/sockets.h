// Inside the network DMX module: UDP sockets and interface look-ups.
#pragma once

#include <netinet/in.h>

#include <string>

#include "common/result.h"
#include "net/udp.h"
#include "netdmx/netdmx.h"

namespace orb::netdmx::detail {

using net::Fd;
using net::parse_ipv4;

// The named interface when it is up, else why it cannot be used (not on
// this machine, or down).
Result<NetworkInterface> usable_interface(const std::string& name);

// A non-blocking UDP socket that may broadcast, bound to `local_address`:`port`
// (any address for "").
Result<Fd> udp_socket(const std::string& local_address, uint16_t port, bool reuse);

}  // namespace orb::netdmx::detail
