// The built-in coordinator and the addresses a phone on the same network can reach.
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <arpa/inet.h>

#include <mutex>
#include <stdexcept>

#include "remote/remote.h"

namespace orb::remote {

// Finds the machine's IPv4 addresses and keeps at most one coordinator held for the program.
// Starting builds it from the stored page lookup, log sink, port and origins, then derives the
// addresses to hand out from the port it got. One mutex guards the pointer to it, and a non-null
// pointer is what counts as running. Origins are copied in when it is built, so they have to be
// set before the start that should use them.
std::vector<std::string> local_ipv4_addresses() {
    std::vector<std::string> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        if (!(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        char text[INET_ADDRSTRLEN] = {};
        auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        if (!inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) continue;
        std::string address(text);
        bool seen = false;
        for (const auto& s : out) seen = seen || s == address;
        if (!seen) out.push_back(std::move(address));
    }
    freeifaddrs(list);
    return out;
}

struct LocalCoordinator::State {
    PageLookup pages;
    LogSink log;
    uint16_t port;
    mutable std::mutex mutex;
    std::vector<std::string> host_origins;
    std::unique_ptr<Coordinator> running;
};

LocalCoordinator::LocalCoordinator(PageLookup pages, LogSink log, uint16_t port)
    : state_(std::make_unique<State>()) {
    state_->pages = std::move(pages);
    state_->log = std::move(log);
    state_->port = port;
}

LocalCoordinator::~LocalCoordinator() { stop(); }

LocalCoordinator::Addresses LocalCoordinator::start() {
    std::lock_guard lock(state_->mutex);
    // A second start while one runs builds nothing, but the addresses below are gathered afresh,
    // so a network change shows up.
    if (!state_->running) {
        CoordinatorOptions options;
        options.listen_host = kDefaultListenHost;
        options.port = state_->port;
        options.free_port_if_busy = true;
        options.local_peers_only = true;
        options.pages = state_->pages;
        options.log = state_->log;
        options.host_origins = state_->host_origins;
        auto coordinator = std::make_unique<Coordinator>(std::move(options));
        coordinator->start();
        // Stored only once start() has returned: if construction or start throws, the pointer
        // stays null and a later call can try again.
        state_->running = std::move(coordinator);
        if (state_->log) state_->log("Built-in remote coordinator on port " + std::to_string(state_->running->port()));
    }
    // Asked of the coordinator rather than taken from state_->port, because free_port_if_busy may
    // have led to another port.
    std::string port = std::to_string(state_->running->port());
    Addresses a;
    a.ws_base = "ws://127.0.0.1:" + port;
    a.http_base = "http://127.0.0.1:" + port;
    // Only the addresses it answers: a public one would be refused.
    for (const auto& address : local_ipv4_addresses())
        if (is_local_address(address)) a.page_bases.push_back("http://" + address + ":" + port);
    if (a.page_bases.empty()) a.page_bases.push_back(a.http_base);
    return a;
}

void LocalCoordinator::set_host_origins(std::vector<std::string> origins) {
    std::lock_guard lock(state_->mutex);
    state_->host_origins = std::move(origins);
}

void LocalCoordinator::stop() {
    std::unique_ptr<Coordinator> running;
    {
        // The lock covers only the move. The coordinator is destroyed after it is released, so
        // joining its thread does not block callers of running().
        std::lock_guard lock(state_->mutex);
        running = std::move(state_->running);
    }
    if (running && state_->log) state_->log("Built-in remote coordinator stopped");
    running.reset();
}

bool LocalCoordinator::running() const {
    std::lock_guard lock(state_->mutex);
    return state_->running != nullptr;
}

}  // namespace orb::remote
