// The instances and who is connected to each: no sockets here, only peers
// that can be sent a text or closed. Runs on the coordinator's thread only.
#pragma once
#ifndef ORB_MODULE_REMOTE
#error "remote/hub.h is internal to the remote module"
#endif

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "remote/guard.h"
#include "remote/remote.h"

namespace orb::remote {

using Text = std::shared_ptr<const std::string>;
using StateJson = nlohmann::ordered_json;  // the host's field order reaches the clients unchanged

// Close codes of the protocol (docs/remote-protocol.md).
namespace close_code {
inline constexpr uint16_t kUnpaired = 4401;         // no hello, or a wrong or missing secret
inline constexpr uint16_t kForbidden = 4403;        // wrong host secret, or pairing renewed
inline constexpr uint16_t kUnknownInstance = 4404;  // no host has claimed this instance yet
inline constexpr uint16_t kHelloTimeout = 4408;
inline constexpr uint16_t kReplaced = 4409;  // a newer connection of the same host took over
inline constexpr uint16_t kPolicy = 1008;    // too many bad messages, too slow a reader
inline constexpr uint16_t kGoingAway = 1001;  // the coordinator stops
inline constexpr uint16_t kTryLater = 1013;   // the coordinator is full
}  // namespace close_code

namespace close_text {
inline constexpr const char* kHelloExpected = "hello expected";
inline constexpr const char* kPairingFailed = "pairing failed";
inline constexpr const char* kHostSecretWrong = "host secret does not match";
inline constexpr const char* kPairingRenewed = "pairing renewed";
inline constexpr const char* kUnknownInstance = "unknown instance";
inline constexpr const char* kHelloTimeout = "hello timeout";
inline constexpr const char* kReplaced = "replaced by a newer host connection";
inline constexpr const char* kTooManyBad = "too many bad messages";
inline constexpr const char* kTooSlow = "not reading";
inline constexpr const char* kFull = "coordinator full";
inline constexpr const char* kSourceFull = "too many instances from this address";
inline constexpr const char* kRefusedForAWhile = "too many failed attempts from this address";
inline constexpr const char* kGoingAway = "coordinator stopping";
}  // namespace close_text

class Peer {
public:
    virtual ~Peer() = default;
    // `replaceable`: a newer text of the same kind may take this one's place
    // while it waits (state updates; only the latest matters).
    virtual void send(Text text, bool replaceable) = 0;
    virtual void close(uint16_t code, const char* reason) = 0;
};

// One message from a host or a client, checked for its fields' types.
struct Message {
    enum class Kind { not_json, unknown, host_hello, client_hello, state_update, pairing_update, heartbeat, button_click };
    Kind kind = Kind::not_json;
    std::string secret;   // hostSecret, or pairingSecret of a client_hello / pairing_update
    std::string pairing;  // pairingSecret of a host_hello
    std::string button_id;
    StateJson state;
};
inline constexpr std::size_t kMaxButtonIdBytes = 256;
// Any thread. Text nested deeper than json_text::kMaxDepth is not_json.
Message parse_message(std::string_view text);

// Instance ids: 1 to 64 of A-Z a-z 0-9 _ - (the main window makes 8 of a-z 0-9).
bool valid_instance_id(std::string_view id);

// A host's state as clients get it, written out once: {"type":"state_update","state":...}.
struct PreparedState {
    Text text;
    std::optional<double> stamp;  // the state's lastUpdated
};
// Any thread: the writing out of a big state is kept off the coordinator's thread.
PreparedState prepare_state(const StateJson& state);

// The state post's body: {"instanceId": ID, "state": OBJECT or null or absent}.
struct StatePost {
    std::string instance_id;
    std::optional<StateJson> state;
};
// Nothing when the body is not of that form or the id is not valid. Any thread.
std::optional<StatePost> parse_state_post(std::string_view body);

class Hub {
public:
    explicit Hub(const Limits& limits, LogSink log = nullptr) : limits_(limits), log_(std::move(log)) {}
    ~Hub() { clear(); }

    enum class HostHello { ok, wrong_secret, full, source_full };
    // `source` is the claiming host's source key: one source claims at most
    // limits.instances_per_source instances.
    HostHello host_hello(const std::string& id, std::string_view host_secret, std::string_view pairing,
                         const std::shared_ptr<Peer>& host, const std::string& source);
    // Whether a hello with this secret would be taken as the instance's host
    // (the instance is claimed and the secret matches).
    bool knows_host(const std::string& id, std::string_view host_secret) const;
    // A host socket closed; nothing happens unless it is still the instance's host.
    void host_gone(const std::string& id, const Peer* host);
    // From the current host's socket.
    void host_state(const std::string& id, const Peer* host, PreparedState state);
    void pairing_update(const std::string& id, const Peer* host, std::string_view pairing);

    enum class ClientHello { ok, unknown_instance, wrong_secret, full };
    ClientHello client_hello(const std::string& id, std::string_view pairing, const std::shared_ptr<Peer>& client);
    void client_gone(const std::string& id, const Peer* client);
    // Answers whether the press reached a host.
    bool press(const std::string& id, const std::string& button_id);

    // The state post: the instance must be claimed and the secret match.
    // Without a state only the secret is checked.
    bool post_state(const std::string& id, std::string_view host_secret, std::optional<PreparedState> state);

    // Applies the time limits: releases unused claims, drops old states of
    // offline hosts, forgets idle instances.
    void sweep(Clock::time_point now);
    // Closes every host and client ("going away"), keeping the instances.
    void close_all();
    void clear();
    std::size_t instance_count() const { return instances_.size(); }
    std::size_t state_bytes() const { return state_bytes_; }
    std::size_t instances_of(const std::string& source) const;

private:
    struct Instance {
        SecretHash host_secret;
        SecretHash pairing;
        std::string owner;  // the source that claimed it
        std::shared_ptr<Peer> host;
        std::map<const Peer*, std::shared_ptr<Peer>> clients;
        Text latest;  // {"type":"state_update","state":...} as clients get it
        std::optional<double> latest_stamp;
        Clock::time_point latest_at{};
        bool served = false;  // a phone has joined it
        Clock::time_point last_used = Clock::now();
        Clock::time_point host_left = Clock::now();
    };
    using Instances = std::unordered_map<std::string, Instance>;

    void store_state(Instance& in, PreparedState state, bool only_if_newer);
    void drop_state(Instance& in);
    void keep_within_budget(const Instance& keep);
    void to_clients(Instance& in, const Text& text, bool replaceable);
    void tell_host_count(Instance& in);
    void drop_clients(Instance& in, uint16_t code, const char* reason);
    Instances::iterator forget(Instances::iterator it);
    Instance* find(const std::string& id);
    void log(const std::string& line) const {
        if (log_) log_(line);
    }

    Limits limits_;
    LogSink log_;
    Instances instances_;
    std::unordered_map<std::string, std::size_t> per_source_;
    std::size_t state_bytes_ = 0;
};

}  // namespace orb::remote
