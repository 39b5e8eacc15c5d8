/*
 * Parses the JSON that hosts and clients send and routes it between them. Each instance joins at
 * most one host peer to a set of client peers and keeps the host's latest state text for clients
 * that join later. The first host hello claims an instance with a secret that later hellos and
 * posts must match; clients join with the pairing secret the host gave. States from either path
 * pass through store_state, which keeps state_bytes_ equal to the total size of the kept texts. No
 * method here takes a lock, so calls on one hub must not overlap.
 */
#include "remote/hub.h"

#include <vector>

#include "common/json_text.h"

namespace orb::remote {

namespace {

using Kind = Message::Kind;

struct KindName {
    const char* name;
    Kind kind;
};
// A type without a row here parses as unknown, so a new kind needs both a row and a case in
// parse_message.
constexpr KindName kKinds[] = {
    {"host_hello", Kind::host_hello},         {"client_hello", Kind::client_hello},
    {"state_update", Kind::state_update},     {"pairing_update", Kind::pairing_update},
    {"heartbeat", Kind::heartbeat},           {"button_click", Kind::button_click},
};

// The string under `key`, or nothing when it is missing or not a string.
const std::string* string_field(const StateJson& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

Text host_status_text(bool online) {
    return std::make_shared<const std::string>(online ? R"({"type":"host_status","online":true})"
                                                      : R"({"type":"host_status","online":false})");
}

}  // namespace

// Text that cannot be read comes back with Message's default kind; text that reads but lacks a
// valid field comes back as unknown. The real kind is set last, so a caller that sees it can rely
// on that kind's fields being filled.
Message parse_message(std::string_view text) {
    Message m;
    auto read = json_text::read<StateJson>(text);
    if (!read) return m;
    StateJson& j = read.value();
    m.kind = Kind::unknown;
    const std::string* type = j.is_object() ? string_field(j, "type") : nullptr;
    if (!type) return m;
    Kind kind = Kind::unknown;
    for (const auto& k : kKinds)
        if (*type == k.name) kind = k.kind;
    switch (kind) {
        case Kind::host_hello: {
            auto* secret = string_field(j, "hostSecret");
            auto* pairing = string_field(j, "pairingSecret");
            if (!secret || !pairing) return m;
            m.secret = *secret;
            m.pairing = *pairing;
            break;
        }
        case Kind::client_hello:
        case Kind::pairing_update: {
            auto* secret = string_field(j, "pairingSecret");
            if (!secret) return m;
            m.secret = *secret;
            break;
        }
        case Kind::state_update: {
            auto it = j.find("state");
            if (it == j.end() || !it->is_object()) return m;
            m.state = std::move(*it);
            break;
        }
        case Kind::button_click: {
            auto* id = string_field(j, "buttonId");
            if (!id || id->empty() || id->size() > kMaxButtonIdBytes) return m;
            m.button_id = *id;
            break;
        }
        case Kind::heartbeat:
            break;
        default:
            return m;
    }
    m.kind = kind;
    return m;
}

// Takes 1 to 64 ASCII letters, digits, underscores or hyphens. The hub writes ids into log lines
// unescaped, and this set has no line breaks.
bool valid_instance_id(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

std::optional<StatePost> parse_state_post(std::string_view body) {
    auto read = json_text::read<StateJson>(body);
    if (!read || !read->is_object()) return std::nullopt;
    StateJson& j = read.value();
    const std::string* id = string_field(j, "instanceId");
    if (!id || !valid_instance_id(*id)) return std::nullopt;
    StatePost post{*id, std::nullopt};
    // A missing or null state still makes a valid post, with which post_state only checks the
    // secret. Any other value that is not an object refuses the whole post.
    if (auto it = j.find("state"); it != j.end() && !it->is_null()) {
        if (!it->is_object()) return std::nullopt;
        post.state = std::move(*it);
    }
    return post;
}

// Builds the full message once, so that all clients share one string: {"a":1} becomes
// {"type":"state_update","state":{"a":1}}. The replace handler matters because dump would
// otherwise throw on invalid UTF-8. Without a numeric lastUpdated the stamp stays empty, and
// store_state then cannot order this state.
PreparedState prepare_state(const StateJson& state) {
    PreparedState p;
    if (auto it = state.find("lastUpdated"); it != state.end() && it->is_number()) p.stamp = it->get<double>();
    p.text = std::make_shared<const std::string>(R"({"type":"state_update","state":)" +
                                                 state.dump(-1, ' ', false, StateJson::error_handler_t::replace) + "}");
    return p;
}

Hub::Instance* Hub::find(const std::string& id) {
    auto it = instances_.find(id);
    return it == instances_.end() ? nullptr : &it->second;
}

std::size_t Hub::instances_of(const std::string& source) const {
    auto it = per_source_.find(source);
    return it == per_source_.end() ? 0 : it->second;
}

bool Hub::knows_host(const std::string& id, std::string_view host_secret) const {
    auto it = instances_.find(id);
    return it != instances_.end() && matches(it->second.host_secret, host_secret);
}

// An unknown id is claimed by the first hello, which fixes the secret and the owner; a later hello
// must match the secret and does not change the owner, even from another source. Each refusal
// returns before anything is changed. With 2 instances allowed per source, a source's third claim
// gets source_full, unless the hub as a whole is full, which is tested first.
Hub::HostHello Hub::host_hello(const std::string& id, std::string_view host_secret, std::string_view pairing,
                               const std::shared_ptr<Peer>& host, const std::string& source) {
    if (!acceptable_secret(host_secret) || !acceptable_secret(pairing)) return HostHello::wrong_secret;
    Instance* in = find(id);
    if (!in) {
        if (instances_.size() >= limits_.max_instances) return HostHello::full;
        if (instances_of(source) >= limits_.instances_per_source) return HostHello::source_full;
        in = &instances_[id];
        in->host_secret = hash_secret(host_secret);
        in->owner = source;
        ++per_source_[source];
    } else if (!matches(in->host_secret, host_secret)) {
        return HostHello::wrong_secret;
    }
    in->last_used = Clock::now();
    auto pairing_hash = hash_secret(pairing);
    // Clients that joined with the old pairing secret must leave; a host that reconnects with the
    // same one keeps its clients.
    if (in->pairing.set && !same_hash(in->pairing, pairing_hash))
        drop_clients(*in, close_code::kForbidden, close_text::kPairingRenewed);
    in->pairing = pairing_hash;
    // Read before the host is replaced, so clients hear "online" only after a real absence, not
    // when one socket takes over from another.
    bool was_online = in->host != nullptr;
    if (in->host && in->host != host) in->host->close(close_code::kReplaced, close_text::kReplaced);
    // From here on the old socket's host_gone and host_state no longer match in->host and are
    // ignored.
    in->host = host;
    if (!was_online) to_clients(*in, host_status_text(true), false);
    tell_host_count(*in);
    return HostHello::ok;
}

void Hub::host_gone(const std::string& id, const Peer* host) {
    Instance* in = find(id);
    if (!in || in->host.get() != host) return;
    in->host.reset();
    // host_left starts the periods that sweep measures for the kept state and for an unused claim.
    // The state itself stays, so clients can still be shown it.
    in->last_used = in->host_left = Clock::now();
    to_clients(*in, host_status_text(false), false);
}

void Hub::host_state(const std::string& id, const Peer* host, PreparedState state) {
    Instance* in = find(id);
    if (!in || in->host.get() != host) return;
    // A state over the current socket is stored whatever its stamp, so a host whose clock was set
    // back still gets through.
    store_state(*in, std::move(state), false);
}

void Hub::pairing_update(const std::string& id, const Peer* host, std::string_view pairing) {
    Instance* in = find(id);
    if (!in || in->host.get() != host || !acceptable_secret(pairing)) return;
    auto hash = hash_secret(pairing);
    // Repeating the current secret must not throw out the clients that joined with it.
    if (same_hash(in->pairing, hash)) return;
    in->pairing = hash;
    drop_clients(*in, close_code::kForbidden, close_text::kPairingRenewed);
}

Hub::ClientHello Hub::client_hello(const std::string& id, std::string_view pairing,
                                   const std::shared_ptr<Peer>& client) {
    Instance* in = find(id);
    if (!in || !in->pairing.set) return ClientHello::unknown_instance;
    if (!matches(in->pairing, pairing)) return ClientHello::wrong_secret;
    if (in->clients.size() >= limits_.max_clients_per_instance) return ClientHello::full;
    // The raw pointer is the key because client_gone brings only that. The value shares ownership,
    // so the address cannot be reused while the entry stands.
    in->clients[client.get()] = client;
    in->last_used = Clock::now();
    // Once set, sweep no longer treats the instance as an unused claim, even after this client
    // leaves.
    in->served = true;
    // An instance whose offline host's state is no longer kept has nothing to
    // show: the phone hears that the host is offline, and the state when it comes.
    client->send(host_status_text(in->host != nullptr), false);
    if (in->latest) client->send(in->latest, true);
    tell_host_count(*in);
    return ClientHello::ok;
}

void Hub::client_gone(const std::string& id, const Peer* client) {
    Instance* in = find(id);
    // Erase finds nothing for a client that never joined or was already dropped, so the host gets
    // no second count.
    if (!in || !in->clients.erase(client)) return;
    in->last_used = Clock::now();
    tell_host_count(*in);
}

// A press is not queued: with no host online it is lost and the answer is false. True means only
// that the command was handed to the host's peer.
bool Hub::press(const std::string& id, const std::string& button_id) {
    Instance* in = find(id);
    if (!in || !in->host) return false;
    StateJson command = {{"type", "command"}, {"command", {{"type", "button_click"}, {"buttonId", button_id}}}};
    in->host->send(std::make_shared<const std::string>(command.dump(-1, ' ', false, StateJson::error_handler_t::replace)),
                   false);
    return true;
}

// Never creates an instance. True says that the secret matched, even when there was no state or
// store_state ignored it as older.
bool Hub::post_state(const std::string& id, std::string_view host_secret, std::optional<PreparedState> state) {
    Instance* in = find(id);
    if (!in || !matches(in->host_secret, host_secret)) return false;
    if (state) store_state(*in, std::move(*state), true);
    return true;
}

// Only a strictly older stamp is refused: with 200 kept, a post stamped 150 is ignored, while one
// stamped 200 or without a stamp is stored.
void Hub::store_state(Instance& in, PreparedState state, bool only_if_newer) {
    // A post is built when the host's socket opens and may arrive after a
    // newer state over the socket; the host's own clock orders them.
    if (only_if_newer && state.stamp && in.latest_stamp && *state.stamp < *in.latest_stamp) return;
    // Must run before latest is overwritten, since it takes the old text's size off the total.
    // Replacing 600 bytes by 500 would otherwise count 1100.
    drop_state(in);
    in.latest_stamp = state.stamp;
    in.latest = std::move(state.text);
    in.latest_at = in.last_used = Clock::now();
    state_bytes_ += in.latest->size();
    // Passing this instance exempts its new state, so in.latest is still set for the send below.
    keep_within_budget(in);
    to_clients(in, in.latest, true);
}

// The size must be read before the text is released. The stamp goes too, so a later post is
// accepted whatever its stamp.
void Hub::drop_state(Instance& in) {
    if (!in.latest) return;
    state_bytes_ -= in.latest->size();
    in.latest.reset();
    in.latest_stamp.reset();
}

// Each round walks all instances to pick one victim, and rounds go on until the total fits or only
// the exempt state is left.
void Hub::keep_within_budget(const Instance& keep) {
    while (state_bytes_ > limits_.state_bytes) {
        // The oldest state goes first; an offline host's before an online one's.
        Instances::iterator oldest = instances_.end();
        for (auto it = instances_.begin(); it != instances_.end(); ++it) {
            const Instance& in = it->second;
            if (&in == &keep || !in.latest) continue;
            if (oldest == instances_.end()) {
                oldest = it;
                continue;
            }
            const Instance& o = oldest->second;
            bool in_offline = !in.host, o_offline = !o.host;
            // An offline host's state from 11:00 goes before an online host's from 10:00; when
            // both are online or both offline, the one from 10:00 goes.
            if (in_offline != o_offline ? in_offline : in.latest_at < o.latest_at) oldest = it;
        }
        if (oldest == instances_.end()) return;  // only the newest is left: it is within one frame's limit
        log("Dropped the kept state of instance " + oldest->first + " (" + std::to_string(oldest->second.latest->size()) +
            " bytes): the states together are over their memory budget");
        drop_state(oldest->second);
    }
}

// States go out as replaceable, since each one carries the whole state again; host status texts do
// not.
void Hub::to_clients(Instance& in, const Text& text, bool replaceable) {
    for (auto& [_, client] : in.clients) client->send(text, replaceable);
}

void Hub::tell_host_count(Instance& in) {
    if (!in.host) return;
    in.host->send(std::make_shared<const std::string>(R"({"type":"clients","count":)" +
                                                      std::to_string(in.clients.size()) + "}"),
                  false);
}

void Hub::drop_clients(Instance& in, uint16_t code, const char* reason) {
    if (in.clients.empty()) return;
    // The set is emptied before any peer is closed, so a client_gone that follows finds nothing to
    // erase and the loop runs over a list nobody else changes. The host then hears one count, 0,
    // instead of one for each client.
    auto clients = std::move(in.clients);
    in.clients.clear();
    for (auto& [_, client] : clients) client->close(code, reason);
    tell_host_count(in);
}

// Takes the instance out of both totals, the state bytes and its owner's count, before erasing it.
// It closes no peers, so it is meant for instances without any, as sweep makes sure. Returns the
// next iterator.
Hub::Instances::iterator Hub::forget(Instances::iterator it) {
    drop_state(it->second);
    auto owner = per_source_.find(it->second.owner);
    if (owner != per_source_.end() && --owner->second == 0) per_source_.erase(owner);
    return instances_.erase(it);
}

void Hub::sweep(Clock::time_point now) {
    for (auto it = instances_.begin(); it != instances_.end();) {
        Instance& in = it->second;
        bool nobody = !in.host && in.clients.empty();
        // The age counts from when the host left, not from when the state arrived. This applies
        // even with clients connected: they stay joined and the instance remains.
        if (!in.host && in.latest && now - in.host_left >= limits_.offline_state_keep) {
            log("Dropped the kept state of instance " + it->first + ": its host has been offline for a while");
            drop_state(in);
        }
        // A claim no client ever joined is released after its own grace period, which gives the
        // source its place back under the limit per source.
        if (nobody && !in.served && now - in.host_left >= limits_.unused_claim_grace) {
            log("Released instance " + it->first + " claimed by " + in.owner + ": no phone ever joined it");
            // The log line comes first because forget destroys what it and in refer to; the
            // returned iterator is already the next one, so this branch must not advance it.
            it = forget(it);
        } else if (nobody && now - in.last_used >= limits_.instance_idle) {
            log("Forgot instance " + it->first + ": nobody used it for a day");
            it = forget(it);
        } else {
            ++it;
        }
    }
}

// Leaves the instances in place. A peer must report itself gone only after this call returns,
// because client_gone erases from the very map being walked.
void Hub::close_all() {
    for (auto& [_, in] : instances_) {
        if (in.host) in.host->close(close_code::kGoingAway, close_text::kGoingAway);
        for (auto& [__, client] : in.clients) client->close(close_code::kGoingAway, close_text::kGoingAway);
    }
}

void Hub::clear() {
    // Peers may call back into the hub while they close: empty it first.
    auto instances = std::move(instances_);
    instances_.clear();
    per_source_.clear();
    state_bytes_ = 0;
    // Peers whose last reference was here are destroyed now; a host_gone or client_gone from them
    // finds no instance and returns.
    instances.clear();
}

}  // namespace orb::remote
