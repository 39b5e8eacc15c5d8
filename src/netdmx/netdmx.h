// DMX over the network: Art-Net and sACN (E1.31) output and input.
//
// NetworkOutput sends universes to one destination at a time, the way the
// USB output keeps one open interface: a send to another protocol, interface
// or destination ends the streams of the previous one first (sACN receivers
// get the stream-terminated packets they expect). While the program runs it
// resends each unchanged universe as its protocol asks (Art-Net every
// second, sACN every 900 ms) from a thread of its own, so a static look
// holds on every node.
//
// NetworkInput listens to one universe of one protocol and merges what every
// sender sends to it: sACN by priority, then the highest level of the
// sources that share the top priority; Art-Net by the highest level of at
// most two sources, a third one being ignored. Senders that fall silent drop
// out after the protocol's time-out. Malformed packets are counted, never
// trusted.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "netdmx/packets.h"

namespace orb::netdmx {

enum class Protocol { artnet, sacn };

// "artnet" / "sacn".
const char* protocol_name(Protocol p);
std::optional<Protocol> protocol_from_name(std::string_view name);

inline constexpr const char* kInterfaceMissingText = "The network interface is not on this machine: ";
inline constexpr const char* kInterfaceDownText = "The network interface is down: ";
inline constexpr const char* kBadUniverseText = "The universe is out of range for ";
inline constexpr const char* kBadDestinationText = "The destination is not an IPv4 address: ";
inline constexpr const char* kPortInUseText = "The port is in use by another program: ";
inline constexpr const char* kNoMulticastText = "Multicast is not available here; only unicast sACN arrives: ";
inline constexpr const char* kBroadcastNeedsInterfaceText =
    "Art-Net broadcast needs a network interface; choose one or enter a destination address.";
inline constexpr const char* kLoopbackBroadcastText =
    "Art-Net broadcast cannot use a loopback interface, which reaches only this machine; choose a network interface "
    "or enter a destination address: ";
inline constexpr const char* kNoBroadcastText =
    "The network interface has no broadcast address (its netmask leaves none); enter a destination address: ";
inline constexpr const char* kBadPriorityText = "The sACN priority is out of range (0 to 200): ";

// The file in the data folder that keeps this installation's sACN CID.
inline constexpr const char* kCidFileName = "sacn-cid";

// A CID as 32 lower-case hex digits.
std::string cid_text(const Cid& cid);
// A random (version 4) UUID for a new sACN source.
Cid random_cid();
// The CID kept in `file` (32 hex digits), made and written there on first
// use or when the file is unreadable; a random one when it cannot be kept.
Cid persistent_cid(const std::filesystem::path& file);

// A network interface with an IPv4 address (one entry per address).
struct NetworkInterface {
    std::string name;       // "eth0"
    std::string address;    // "192.168.1.20"
    // "192.168.1.255": the one set on the interface, or else the address with
    // the host bits of its netmask set; "" when it has none (loopback,
    // point-to-point, or a netmask that leaves no host bits, /31 and /32).
    std::string broadcast;
    bool up = false;
    bool multicast = false;
    bool loopback = false;
};
// The machine's interfaces now, down ones included, in the system's order.
std::vector<NetworkInterface> list_interfaces();

struct OutputTarget {
    Protocol protocol = Protocol::artnet;
    // The Art-Net port address (0..32767) or the sACN universe (1..63999).
    uint32_t universe = 0;
    // The interface to send from, by name; "" lets the system choose.
    std::string interface_name;
    // A unicast IPv4 address, or "" for the interface's broadcast address
    // (Art-Net) or the universe's multicast group (sACN).
    std::string destination;
    uint8_t priority = kSacnDefaultPriority;  // sACN only, 0..200; more is refused
    uint16_t port = 0;                        // 0: the protocol's own
};

struct OutputOptions {
    std::string source_name = "Orbelune Design";
    Cid cid{};  // sACN's source id; keep it the same across runs
    std::chrono::milliseconds artnet_keepalive{1000};
    std::chrono::milliseconds sacn_keepalive{900};
};

struct OutputStats {
    uint64_t packets = 0;      // every datagram sent
    uint64_t keepalives = 0;   // of which resends of unchanged levels
    uint64_t terminations = 0; // sACN stream-terminated packets
    uint64_t errors = 0;       // sends the system refused
};

class NetworkOutput {
public:
    explicit NetworkOutput(OutputOptions options = {});
    // Ends every stream and stops the keep-alive thread.
    ~NetworkOutput();
    NetworkOutput(const NetworkOutput&) = delete;
    NetworkOutput& operator=(const NetworkOutput&) = delete;

    // Sends one universe now. Any thread.
    Result<void> send(const OutputTarget& target, const Levels& levels);
    // Ends every stream (sACN: three stream-terminated packets per universe).
    void stop();

    OutputStats stats() const;

    struct State;

private:
    std::shared_ptr<State> state_;
};

// ---- input -------------------------------------------------------------

struct InputSource {
    Protocol protocol = Protocol::artnet;
    uint32_t universe = 0;
    std::string interface_name;  // "" listens on every interface
    // Nothing: the protocol's own; 0: any free port.
    std::optional<uint16_t> port;
};

struct InputOptions {
    // A sender that sends nothing for this long no longer counts.
    std::chrono::milliseconds sacn_timeout{2500};
    std::chrono::milliseconds artnet_timeout{10000};
};

struct SenderInfo {
    std::string address;  // "192.168.1.30:6454"
    std::string name;     // sACN's source name
    uint8_t priority = 0; // sACN
    bool merged = false;  // its levels are in the result
};

struct InputStatus {
    uint64_t packets = 0;  // accepted data packets for this universe
    uint64_t ignored = 0;  // malformed, other universes, out of order, a third Art-Net sender
    std::vector<SenderInfo> senders;
    // Set when listening works only in part (multicast unavailable).
    std::string warning;
};

class NetworkInput {
public:
    // Opens the socket and starts listening.
    static Result<std::unique_ptr<NetworkInput>> open(const InputSource& source, InputOptions options = {});
    ~NetworkInput();
    NetworkInput(const NetworkInput&) = delete;
    NetworkInput& operator=(const NetworkInput&) = delete;

    // The merged levels now (all zero while nobody sends).
    Levels levels() const;
    // How many merged updates arrived so far; a reader compares it with its
    // last reading to see whether anything came.
    uint64_t updates() const;
    InputStatus status() const;
    // The UDP port it listens on.
    uint16_t port() const;

    struct State;

private:
    explicit NetworkInput(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace orb::netdmx
