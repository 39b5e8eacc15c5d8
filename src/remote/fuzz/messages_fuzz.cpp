// libFuzzer target for what reaches the coordinator from outside: the texts
// hosts and clients send over their sockets, and the state post's body. The
// input is a script of lines; each line is one event:
//
//   OP SLOT INSTANCE TEXT
//   h  0-3  0-2      a host socket in SLOT (opened on first use) sends TEXT
//   c  0-3  0-2      a client socket in SLOT sends TEXT
//   p  -    0-2      TEXT is "SECRET<tab>BODY": a state post with that bearer secret
//   x  0-3  -        the socket in SLOT closes
//   s  -    -        the idle sweep runs a day later
//   d  0-3  0-2      deep nesting: TEXT is "COUNT UNIT"; a host socket sends a
//                    state whose "deep" field is UNIT repeated COUNT times (up
//                    to 300,000), a 1, then UNIT's brackets closed in reverse
//   q  0-3  0-2      the same nesting in a client's button_click
//   D  -    0-2      the same nesting in a state post's state
//
// Hosts of slots 0-1 claim from one source, 2-3 from another, so the limit of
// instances per source is met too.
//
// The sockets act as the server's sessions do (hello first, then messages by
// role, a limit of bad messages in a row; a socket the hub closes tells the
// hub it is gone after the hub's call returns). Checked throughout: every text
// the hub sends is a JSON object of a type its receiver expects, nothing is
// sent to a socket after the hub closed it, and the limits hold.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "common/json_text.h"
#include "remote/hub.h"

namespace {

using namespace orb::remote;

void check(bool ok) {
    if (!ok) std::abort();
}

enum class Role { host, client };

struct FakePeer;
std::deque<FakePeer*>* g_gone = nullptr;  // closed by the hub, to be reported after its call returns

struct FakePeer final : Peer {
    Role role;
    std::string id;
    std::string source;
    bool paired = false;
    bool closed = false;
    int bad_in_row = 0;

    FakePeer(Role r, std::string i, std::string s) : role(r), id(std::move(i)), source(std::move(s)) {}

    void send(Text text, bool) override {
        check(!closed);
        auto j = nlohmann::json::parse(*text, nullptr, false);
        check(j.is_object() && j.contains("type") && j["type"].is_string());
        const std::string type = j["type"];
        if (role == Role::host)
            check(type == "clients" || type == "command");
        else
            check(type == "host_status" || type == "state_update");
        if (type == "state_update") check(j.contains("state") && j["state"].is_object());
        // Nothing deeper than the reader lets in ever leaves (the wrapper adds one level).
        check(orb::json_text::nesting_depth(*text) <= orb::json_text::kMaxDepth + 1);
    }
    void close(uint16_t code, const char*) override {
        check(code >= 1000);
        if (closed) return;
        closed = true;
        g_gone->push_back(this);
    }
};

constexpr std::array<const char*, 3> kIds = {"inst0", "inst1", "inst-2"};
// The host secret of the committed seeds, for the deep posts.
constexpr const char* kHostSecretSeed = "hhhhhhhhhhhhhhhhhhhhhh";

struct Script {
    Limits limits = [] {
        Limits l;
        l.max_instances = 3;
        l.instances_per_source = 2;
        l.max_clients_per_instance = 2;
        l.state_bytes = 64 * 1024;
        l.max_bad_messages = 3;
        return l;
    }();
    Hub hub{limits};
    std::array<std::shared_ptr<FakePeer>, 4> slots;
    std::deque<FakePeer*> gone;

    Script() { g_gone = &gone; }
    ~Script() {
        hub.clear();
        g_gone = nullptr;
    }

    // As a session ends: the hub hears of it only if the hello had gone through.
    void leave(FakePeer& p) {
        if (!p.paired) return;
        if (p.role == Role::host)
            hub.host_gone(p.id, &p);
        else
            hub.client_gone(p.id, &p);
        p.paired = false;
    }
    void settle() {
        while (!gone.empty()) {
            FakePeer* p = gone.front();
            gone.pop_front();
            leave(*p);
        }
        check(hub.instance_count() <= limits.max_instances);
        // Only the newest state may stand over the budget, alone.
        check(hub.state_bytes() <= limits.state_bytes + limits.host_frame_bytes + 64);
    }

    void refuse(FakePeer& p) { p.close(4401, "refused"); }

    void bad(FakePeer& p) {
        if (++p.bad_in_row >= limits.max_bad_messages) p.close(close_code::kPolicy, close_text::kTooManyBad);
    }

    void hello(FakePeer& p, const Message& m, const std::shared_ptr<FakePeer>& self) {
        if (p.role == Role::host) {
            if (m.kind != Message::Kind::host_hello) return refuse(p);
            if (hub.host_hello(p.id, m.secret, m.pairing, self, p.source) != Hub::HostHello::ok) return refuse(p);
        } else {
            if (m.kind != Message::Kind::client_hello) return refuse(p);
            if (hub.client_hello(p.id, m.secret, self) != Hub::ClientHello::ok) return refuse(p);
        }
        p.paired = true;
    }

    void message(std::size_t slot, Role role, const std::string& id, std::string_view text) {
        auto& held = slots[slot];
        if (!held || held->closed) held = std::make_shared<FakePeer>(role, id, slot < 2 ? "10.0.0.1" : "10.0.0.2");
        auto self = held;  // the session keeps itself alive while it handles a message
        FakePeer& p = *self;
        Message m = parse_message(text);
        if (!p.paired) return hello(p, m, self);
        switch (m.kind) {
            case Message::Kind::heartbeat:
                break;
            case Message::Kind::state_update:
                if (p.role != Role::host) return bad(p);
                hub.host_state(p.id, &p, prepare_state(m.state));
                break;
            case Message::Kind::pairing_update:
                if (p.role != Role::host) return bad(p);
                hub.pairing_update(p.id, &p, m.secret);
                break;
            case Message::Kind::button_click:
                if (p.role != Role::client) return bad(p);
                check(!m.button_id.empty() && m.button_id.size() <= kMaxButtonIdBytes);
                hub.press(p.id, m.button_id);
                break;
            default:
                return bad(p);
        }
        p.bad_in_row = 0;
    }

    void post(std::string_view text) {
        auto tab = text.find('\t');
        std::string_view secret = tab == std::string_view::npos ? std::string_view() : text.substr(0, tab);
        std::string_view body = tab == std::string_view::npos ? text : text.substr(tab + 1);
        auto parsed = parse_state_post(body);
        if (!parsed) return;
        check(valid_instance_id(parsed->instance_id));
        check(!parsed->state || parsed->state->is_object());
        std::optional<PreparedState> state;
        if (parsed->state) state = prepare_state(*parsed->state);
        hub.post_state(parsed->instance_id, secret, std::move(state));
    }

    void close_slot(std::size_t slot) {
        auto held = slots[slot];
        if (!held || held->closed) return;
        held->closed = true;
        leave(*held);
    }

    // "COUNT UNIT" as the nested text: UNIT COUNT times, a 1, the closing brackets.
    static std::string nested(std::string_view spec) {
        std::size_t count = 0, i = 0;
        while (i < spec.size() && i < 6 && spec[i] >= '0' && spec[i] <= '9') count = count * 10 + (spec[i++] - '0');
        count = std::min<std::size_t>(count, 300000);
        if (i < spec.size() && spec[i] == ' ') ++i;
        std::string_view unit = spec.substr(i, 16);
        if (unit.empty()) unit = "[";
        std::string close;
        for (auto c = unit.rbegin(); c != unit.rend(); ++c)
            if (*c == '[') close += ']';
            else if (*c == '{') close += '}';
        std::string out;
        out.reserve(count * (unit.size() + close.size()) + 1);
        for (std::size_t k = 0; k < count; ++k) out += unit;
        out += '1';
        for (std::size_t k = 0; k < count; ++k) out += close;
        return out;
    }

    void line(std::string_view l) {
        if (l.size() < 3) return;
        const std::size_t slot = static_cast<unsigned char>(l[1]) % slots.size();
        const std::string id = kIds[static_cast<unsigned char>(l[2]) % kIds.size()];
        std::string_view text = l.substr(3);
        switch (l[0]) {
            case 'h': message(slot, Role::host, id, text); break;
            case 'c': message(slot, Role::client, id, text); break;
            case 'p': post(text); break;
            case 'x': close_slot(slot); break;
            case 's': hub.sweep(Clock::now() + std::chrono::hours(25)); break;
            case 'd':
                message(slot, Role::host, id, R"({"type":"state_update","state":{"lastUpdated":1,"deep":)" + nested(text) + "}}");
                break;
            case 'q':
                message(slot, Role::client, id, R"({"type":"button_click","buttonId":"b","deep":)" + nested(text) + "}");
                break;
            case 'D':
                post(std::string(kHostSecretSeed) + "\t" + R"({"instanceId":")" + id + R"(","state":{"deep":)" +
                     nested(text) + "}}");
                break;
            default: break;
        }
        settle();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Script script;
    while (!input.empty()) {
        auto end = input.find('\n');
        script.line(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + 1);
    }
    return 0;
}
