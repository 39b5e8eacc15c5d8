// Network DMX input: one universe of one protocol, merged across senders.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>

#include "netdmx/netdmx.h"
#include "netdmx/sockets.h"

namespace orb::netdmx {

namespace {

using Clock = std::chrono::steady_clock;
// Art-Net merges two senders; a third one is ignored until one falls silent.
constexpr size_t kArtNetMaxSenders = 2;
// How often silent senders are looked for while nothing arrives.
constexpr int kExpiryPollMs = 250;
// More than one datagram never fits a universe's packet.
constexpr size_t kReceiveBuffer = 1500;

// Each sender's last levels are kept apart from the merged result, so that merge() can work it out
// anew when one of them changes or goes.
struct Sender {
    std::string address;
    std::string name;
    uint8_t priority = 0;
    uint8_t sequence = 0;
    bool has_sequence = false;
    Levels levels{};
    Clock::time_point last_seen{};
};

}  // namespace

// Shared between the listener's thread, which feeds it, and callers of NetworkInput. `mutex`
// guards the senders, the merged levels and the counters of packets; source, options, port and
// warning are set before the thread starts and stay unchanged afterwards.
struct NetworkInput::State {
    InputSource source;
    InputOptions options;
    uint16_t port = 0;
    std::unique_ptr<net::UdpListener> listener;

    mutable std::mutex mutex;
    // Keyed by "address:port" for Art-Net and by CID for sACN, so an sACN sender that changes its
    // address remains the same sender.
    std::map<std::string, Sender> senders;
    Levels merged{};
    std::atomic<uint64_t> updates{0};
    uint64_t packets = 0;
    uint64_t ignored = 0;
    std::string warning;

    std::chrono::milliseconds timeout() const {
        return source.protocol == Protocol::sacn ? options.sacn_timeout : options.artnet_timeout;
    }

    // Under `mutex`. Drops silent senders; answers whether any went.
    bool expire(Clock::time_point now) {
        return std::erase_if(senders, [&](const auto& e) { return now - e.second.last_seen > timeout(); }) > 0;
    }

    // Under `mutex`. sACN: the highest priority wins, and the senders that
    // share it merge by the highest level; Art-Net: the highest level.
    void merge() {
        // Art-Net senders keep priority 0, so all of them share the top and merge. With sACN
        // priorities 100, 100 and 120, only the levels of the last count. With no senders left the
        // result is all zero.
        uint8_t top = 0;
        for (auto& [key, s] : senders) top = std::max(top, s.priority);
        Levels out{};
        for (auto& [key, s] : senders) {
            if (s.priority != top) continue;
            for (size_t i = 0; i < out.size(); ++i) out[i] = std::max(out[i], s.levels[i]);
        }
        merged = out;
        // Counts merges, not changes: a packet that repeats the same levels raises it too.
        updates.fetch_add(1, std::memory_order_release);
    }

    void accept(std::span<const uint8_t> bytes, const sockaddr_in& from) {
        const auto now = Clock::now();
        std::lock_guard lock(mutex);
        // Runs before the packet is read, so a silent Art-Net sender frees its place for a new one
        // in the same call.
        bool changed = expire(now);
        // The accept call stands left of ||, or a sender's expiry would short-circuit it and the
        // packet would be lost. `changed` can be true even for an ignored packet, if a sender has
        // just expired.
        if (source.protocol == Protocol::artnet)
            changed = accept_artnet(bytes, from, now) || changed;
        else
            changed = accept_sacn(bytes, from, now) || changed;
        if (changed) merge();
    }

    bool accept_artnet(std::span<const uint8_t> bytes, const sockaddr_in& from, Clock::time_point now) {
        auto dmx = read_artdmx(bytes);
        if (!dmx || dmx->port_address != source.universe) return ++ignored, false;
        // The port is part of the key, so two programs on one machine that send from different
        // ports count as two senders.
        const std::string key = net::endpoint_text(from);
        auto it = senders.find(key);
        if (it == senders.end()) {
            if (senders.size() >= kArtNetMaxSenders) return ++ignored, false;
            it = senders.emplace(key, Sender{}).first;
            it->second.address = key;
        }
        Sender& s = it->second;
        // A packet may carry fewer levels than a universe has; clearing first keeps old values
        // from lingering in the rest.
        s.levels.fill(0);
        std::copy(dmx->levels.begin(), dmx->levels.end(), s.levels.begin());
        s.last_seen = now;
        ++packets;
        return true;
    }

    bool accept_sacn(std::span<const uint8_t> bytes, const sockaddr_in& from, Clock::time_point now) {
        auto data = read_sacn(bytes);
        // Preview data is for visualisers, other start codes carry no levels.
        if (!data || data->universe != source.universe || data->preview || data->start_code != 0)
            return ++ignored, false;
        const std::string key = cid_text(data->cid);
        auto it = senders.find(key);
        // Handled before the sequence check, so a sender's farewell takes effect whatever its
        // number. From an unknown sender it is counted but changes nothing.
        if (data->terminated) {
            ++packets;
            if (it == senders.end()) return false;
            senders.erase(it);
            return true;
        }
        // A new sender has no sequence yet and so passes the check below; an entry without levels
        // is never left behind.
        if (it == senders.end()) it = senders.emplace(key, Sender{}).first;
        Sender& s = it->second;
        // A rejected packet does not refresh last_seen. A sender that restarts with numbers judged
        // old is therefore dropped after the timeout and then accepted afresh.
        if (s.has_sequence && !sacn_sequence_is_newer(s.sequence, data->sequence)) return ++ignored, false;
        s.address = net::endpoint_text(from);
        s.name = data->source_name;
        s.priority = data->priority;
        s.sequence = data->sequence;
        s.has_sequence = true;
        s.levels.fill(0);
        std::copy(data->levels.begin(), data->levels.end(), s.levels.begin());
        s.last_seen = now;
        ++packets;
        return true;
    }
};

// Checks the universe and interface before it opens a socket, and joins the multicast group before
// it starts the thread. Each failure but that of the join ends the call with an error.
Result<std::unique_ptr<NetworkInput>> NetworkInput::open(const InputSource& source, InputOptions options) {
    if (source.protocol == Protocol::artnet ? source.universe > kArtNetMaxPortAddress
                                            : source.universe < kSacnMinUniverse || source.universe > kSacnMaxUniverse)
        return fail(kBadUniverseText + std::string(protocol_name(source.protocol)) + ": " +
                    std::to_string(source.universe));
    std::string interface_address;
    if (!source.interface_name.empty()) {
        auto found = detail::usable_interface(source.interface_name);
        if (!found) return fail(found.error());
        // Used only for the sACN join below; for Art-Net the interface just has to be usable.
        interface_address = found.value().address;
    }
    auto state = std::make_shared<State>();
    state->source = source;
    state->options = options;
    const uint16_t port = source.port.value_or(source.protocol == Protocol::artnet ? kArtNetPort : kSacnPort);
    // Broadcasts and multicasts reach only a socket bound to every address.
    // A port chosen by the system is never shared (two sockets with
    // SO_REUSEADDR may otherwise be given the same one).
    auto opened = detail::udp_socket("", port, port != 0);
    if (!opened) return fail(opened.error());
    detail::Fd socket = std::move(opened.value());
    // Asked of the socket, because a requested port of 0 is replaced by the system's choice.
    state->port = net::bound_port(socket);

    if (source.protocol == Protocol::sacn) {
        ip_mreq join{};
        join.imr_multiaddr = *detail::parse_ipv4(sacn_multicast_group(uint16_t(source.universe)));
        join.imr_interface.s_addr = htonl(INADDR_ANY);
        // Without a named interface, INADDR_ANY leaves the choice to the system.
        if (!interface_address.empty()) join.imr_interface = *detail::parse_ipv4(interface_address);
        // Not fatal: data sent straight to this machine can still arrive, so the reason is kept
        // for status() to show.
        if (setsockopt(socket.get(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) != 0)
            state->warning = kNoMulticastText + std::string(std::strerror(errno));
    }
    // Silent senders are looked for every kExpiryPollMs while nothing arrives.
    auto listening = net::UdpListener::start(
        std::move(socket), kReceiveBuffer, "orb-netdmx-in",
        [s = state.get()](std::span<const uint8_t> bytes, const sockaddr_in& from, bool truncated) {
            // A cut-off packet is only counted; it neither reaches a parser nor refreshes its
            // sender. The callbacks hold a plain pointer, as a shared one would make State own
            // itself through its listener.
            if (truncated) {
                std::lock_guard lock(s->mutex);
                ++s->ignored;
                return;
            }
            s->accept(bytes, from);
        },
        [s = state.get()] {
            std::lock_guard lock(s->mutex);
            // Without this, the last levels of a sender that falls silent would stay in the merge
            // until another packet came.
            if (s->expire(Clock::now())) s->merge();
        },
        std::chrono::milliseconds(kExpiryPollMs));
    if (!listening) return fail(listening.error());
    state->listener = std::move(listening.value());
    return std::unique_ptr<NetworkInput>(new NetworkInput(std::move(state)));
}

NetworkInput::NetworkInput(std::shared_ptr<State> state) : state_(std::move(state)) {}

// Stops the thread while State is still whole. Members are destroyed in reverse order, so left to
// State's destructor the mutex and senders would go before the listener whose callbacks use them.
NetworkInput::~NetworkInput() { state_->listener.reset(); }

Levels NetworkInput::levels() const {
    std::lock_guard lock(state_->mutex);
    return state_->merged;
}

// Takes no lock, so it is cheap to poll. A caller that sees a new count and then calls levels()
// gets that merge or a later one.
uint64_t NetworkInput::updates() const { return state_->updates.load(std::memory_order_acquire); }

InputStatus NetworkInput::status() const {
    std::lock_guard lock(state_->mutex);
    InputStatus st;
    st.packets = state_->packets;
    st.ignored = state_->ignored;
    st.warning = state_->warning;
    // The last field of each entry marks the senders that count, by the same rule as merge():
    // those at the highest priority, which for Art-Net is all of them. A silent sender stays
    // listed until expire() drops it.
    uint8_t top = 0;
    for (auto& [key, s] : state_->senders) top = std::max(top, s.priority);
    for (auto& [key, s] : state_->senders)
        st.senders.push_back({s.address, s.name, s.priority, s.priority == top});
    return st;
}

uint16_t NetworkInput::port() const { return state_->port; }

}  // namespace orb::netdmx
