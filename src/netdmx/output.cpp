// Network DMX output: one destination at a time, keep-alive resends from a
// thread of its own.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <tuple>

#include "netdmx/netdmx.h"
#include "netdmx/sockets.h"

namespace orb::netdmx {

namespace {

using Clock = std::chrono::steady_clock;
// sACN receivers take three terminated packets as the end of a stream.
constexpr int kTerminationPackets = 3;

// Holds all that a resend of one universe needs, so the keep-alive thread can work without the
// caller's target.
struct Stream {
    Levels levels{};
    uint8_t sequence = 0;
    uint8_t priority = kSacnDefaultPriority;
    sockaddr_in to{};
    Clock::time_point last_sent{};
};

// What makes two targets share a socket and streams.
using SessionKey = std::tuple<Protocol, std::string, std::string, uint16_t>;

}  // namespace

// Shared by the calling threads and the keep-alive thread. `options` is constant and needs no
// lock; the session, its streams and the counters are used under `mutex`.
struct NetworkOutput::State {
    explicit State(OutputOptions o) : options(std::move(o)) {}
    const OutputOptions options;

    mutable std::mutex mutex;
    std::condition_variable wake;
    bool closing = false;
    std::optional<SessionKey> session;
    // The session's interface, looked up once when it opens.
    std::optional<NetworkInterface> interface;
    detail::Fd socket;
    std::map<uint32_t, Stream> streams;
    OutputStats stats;
    std::thread keepalive;

    std::chrono::milliseconds keepalive_period() const {
        // Without a session this gives the Art-Net period, which has no effect because there are
        // no streams then.
        return session && std::get<0>(*session) == Protocol::sacn ? options.sacn_keepalive : options.artnet_keepalive;
    }

    // Under `mutex`.
    void transmit(uint32_t universe, Stream& s, bool terminated = false) {
        std::vector<uint8_t> packet;
        if (std::get<0>(*session) == Protocol::artnet) {
            // For example 0 becomes 1, 254 becomes 255, and 255 goes back to 1.
            s.sequence = uint8_t(s.sequence % 255 + 1);  // 1..255; 0 would switch numbering off
            packet = build_artdmx(uint16_t(universe), s.sequence, s.levels);
        } else {
            SacnData d;
            d.cid = options.cid;
            d.source_name = options.source_name;
            d.priority = s.priority;
            // The first packet carries 0, and the byte wraps from 255 to 0. Terminated packets go
            // on counting in the same sequence.
            d.sequence = s.sequence++;
            d.terminated = terminated;
            d.universe = uint16_t(universe);
            d.levels.assign(s.levels.begin(), s.levels.end());
            packet = build_sacn(d);
        }
        const ssize_t sent = ::sendto(socket.get(), packet.data(), packet.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&s.to), sizeof s.to);
        // A termination that was sent counts in both numbers; one that failed counts only as an
        // error.
        if (sent == ssize_t(packet.size())) {
            ++stats.packets;
            if (terminated) ++stats.terminations;
        } else {
            ++stats.errors;
        }
        // Set after a failed send as well. The stream's deadline would otherwise stay in the past
        // and the keep-alive thread would retry without a pause.
        s.last_sent = Clock::now();
    }

    // Under `mutex`: ends the current session's streams and closes its socket.
    void end_session() {
        // Must run before anything is cleared, because transmit reads the session and the socket.
        // Two open universes give six packets. Art-Net has no such packet, so its streams just
        // stop.
        if (session && std::get<0>(*session) == Protocol::sacn && socket)
            for (auto& [universe, s] : streams)
                for (int i = 0; i < kTerminationPackets; ++i) transmit(universe, s, true);
        streams.clear();
        socket = detail::Fd();
        session.reset();
        interface.reset();
    }

    // Under `mutex`: opens the socket for `target`'s session.
    Result<void> open_session(const OutputTarget& target) {
        std::string local;
        if (!target.interface_name.empty()) {
            auto found = detail::usable_interface(target.interface_name);
            if (!found) return fail(found.error());
            interface = std::move(found.value());
            local = interface->address;
        }
        auto opened = detail::udp_socket(local, 0, false);
        // If this fails, `session` is still empty, so the next send opens again, after end_session
        // has cleared the interface stored above.
        if (!opened) return fail(opened.error());
        socket = std::move(opened.value());
        if (target.protocol == Protocol::sacn) {
            // Lets receivers on this same machine get the multicast packets too.
            const unsigned char loop = 1;
            setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
            if (!local.empty()) {
                in_addr a = *detail::parse_ipv4(local);
                // Without this the routing table, not the chosen interface, would decide where
                // multicast leaves.
                setsockopt(socket.get(), IPPROTO_IP, IP_MULTICAST_IF, &a, sizeof a);
            }
        }
        // Set last, so a session that is present means that its socket is open.
        session = SessionKey{target.protocol, target.interface_name, target.destination, target.port};
        return {};
    }

    // Under `mutex`, with the target's session open: the address a
    // universe's packets go to.
    Result<sockaddr_in> destination_of(const OutputTarget& target) const {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(target.port ? target.port : target.protocol == Protocol::artnet ? kArtNetPort : kSacnPort);
        std::string address = target.destination;
        if (address.empty()) {
            if (target.protocol == Protocol::sacn) {
                address = sacn_multicast_group(uint16_t(target.universe));
            } else {
                // These checks apply only when no address was given. Loopback comes before the
                // missing broadcast address because it has none either, and would otherwise get
                // the less fitting text.
                if (!interface) return fail(kBroadcastNeedsInterfaceText);
                if (interface->loopback) return fail(kLoopbackBroadcastText + interface->name);
                if (interface->broadcast.empty()) return fail(kNoBroadcastText + interface->name);
                address = interface->broadcast;
            }
        }
        // Takes numeric addresses only; a host name such as "stage.local" is refused, not looked
        // up.
        auto a = detail::parse_ipv4(address);
        if (!a) return fail(kBadDestinationText + address);
        to.sin_addr = *a;
        return to;
    }

    // Sleeps until the earliest stream is due, then resends whatever is due. With a 900 ms period
    // and streams last sent at 0 and 300 ms, it wakes at 900 and then at 1200. The lock is
    // released only while waiting.
    void run_keepalive() {
        std::unique_lock lock(mutex);
        while (!closing) {
            auto next = Clock::time_point::max();
            const auto period = keepalive_period();
            for (auto& [universe, s] : streams) next = std::min(next, s.last_sent + period);
            if (next == Clock::time_point::max()) {
                // With no streams there is no deadline; a new stream or the destructor ends this
                // wait.
                wake.wait(lock);
                continue;
            }
            // Any wake-up before the deadline starts over, since the streams or `closing` may have
            // changed while the lock was released.
            if (wake.wait_until(lock, next) == std::cv_status::no_timeout) continue;
            const auto now = Clock::now();
            // Each stream is checked again, because a send during the wait may have made it no
            // longer due.
            for (auto& [universe, s] : streams)
                if (now - s.last_sent >= period) {
                    transmit(universe, s);
                    ++stats.keepalives;
                }
        }
    }
};

NetworkOutput::NetworkOutput(OutputOptions options) : state_(std::make_shared<State>(std::move(options))) {
    // The thread holds a plain pointer, which stays valid because the destructor joins it before
    // giving up the state.
    state_->keepalive = std::thread([s = state_.get()] {
        // Linux allows 15 characters for a thread name; this one has 14.
        pthread_setname_np(pthread_self(), "orb-netdmx-out");
        s->run_keepalive();
    });
}

NetworkOutput::~NetworkOutput() {
    {
        // Streams end and `closing` is set under one lock, so no resend can slip in between. The
        // lock must be released before the join, or the thread could never wake up to see the
        // flag.
        std::lock_guard lock(state_->mutex);
        state_->end_session();
        state_->closing = true;
    }
    state_->wake.notify_all();
    state_->keepalive.join();
}

Result<void> NetworkOutput::send(const OutputTarget& target, const Levels& levels) {
    // Both checks come before the session is touched, so a bad universe or priority leaves running
    // streams alone. They also keep the universe within the 16 bits it is later cast to.
    if (target.protocol == Protocol::artnet ? target.universe > kArtNetMaxPortAddress
                                            : target.universe < kSacnMinUniverse || target.universe > kSacnMaxUniverse)
        return fail(kBadUniverseText + std::string(protocol_name(target.protocol)) + ": " +
                    std::to_string(target.universe));
    if (target.protocol == Protocol::sacn && target.priority > kSacnMaxPriority)
        return fail(kBadPriorityText + std::to_string(target.priority));
    std::lock_guard lock(state_->mutex);
    const SessionKey key{target.protocol, target.interface_name, target.destination, target.port};
    if (state_->session != key) {
        state_->end_session();
        if (auto opened = state_->open_session(target); !opened) return opened;
    }
    // Worked out for each send, because a multicast group depends on the universe and not just on
    // the session.
    auto to = state_->destination_of(target);
    if (!to) return fail(to.error());
    // A universe already being sent keeps its entry, and with it the running sequence number.
    auto [entry, added] = state_->streams.try_emplace(target.universe);
    Stream& s = entry->second;
    s.levels = levels;
    s.priority = target.priority;
    s.to = to.value();
    // Read after any old session has ended and with the lock held, so a change can only come from
    // the transmit below.
    const uint64_t errors = state_->stats.errors;
    state_->transmit(target.universe, s);
    // A send only moves its stream's keep-alive later; only a new stream can
    // bring the keep-alive thread's next deadline forward.
    if (added) state_->wake.notify_all();
    // The stream stays in place after a refusal, so the keep-alive thread tries it again one
    // period later.
    if (state_->stats.errors != errors) return fail("The network refused the packet to " + net::endpoint_text(s.to));
    return {};
}

void NetworkOutput::stop() {
    std::lock_guard lock(state_->mutex);
    // Needs no wake-up: the keep-alive thread finds no streams at its old deadline and then waits
    // for a new one.
    state_->end_session();
}

OutputStats NetworkOutput::stats() const {
    std::lock_guard lock(state_->mutex);
    // Copied under the lock, so the counters belong to the same moment.
    return state_->stats;
}

}  // namespace orb::netdmx
