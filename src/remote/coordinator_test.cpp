// The coordinator over real sockets on loopback: relay, pairing, refusals,
// limits, the state post and the remote page.
#include <utility>

#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote/hub.h"
#include "remote/remote.h"
#include "remote/testing/ws_client.h"

namespace orb::remote {
namespace {

using testing::HttpAnswer;
using testing::WsClient;
using testing::http_request;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace http = boost::beast::http;

// The credentials that host() and client() use unless a test passes others. Tests about wrong or
// renewed secrets rely on theirs being different from these two.
const std::string kHostSecret = "host-secret-0123456789-abcdefghijklmnopqrstu";
const std::string kPairing = "pairing-secret-0123456789-abcdefghijklmnopqr";

// The host's first message. It carries both secrets: the first proves the host's claim to the
// instance, the second is what clients must then present.
Json hello_host(const std::string& host = kHostSecret, const std::string& pairing = kPairing) {
    return {{"type", "host_hello"}, {"hostSecret", host}, {"pairingSecret", pairing}};
}
Json hello_client(const std::string& pairing = kPairing) { return {{"type", "client_hello"}, {"pairingSecret", pairing}}; }
Json click(const std::string& id) { return {{"type", "button_click"}, {"buttonId", id}}; }

// A state message as the main window builds it, fields in its order.
std::string state_text(const std::string& project, double last_updated = 1000) {
    return R"({"type":"state_update","state":{"deviceInfo":{"name":"Orbelune Play","os":"stage-pc"},"project":{"name":")" +
           project + R"("},"dashboard":{"size":"16:9"},"lastUpdated":)" + std::to_string(last_updated) +
           R"(,"buttons":[{"id":"b1","label":"Go","color":"#ff0000","x":1,"y":2,"width":10,"height":5,"isActive":false}]}})";
}
// Json keeps object keys sorted, so the dump loses the order state_text wrote. Use it where only
// the content counts, as in the body of a state post.
std::string state_body(const std::string& text) { return Json::parse(text)["state"].dump(); }

// Gives an empty string for another kind of message, so a host_status in place of a state fails
// the comparison. Callers turn a missing message into "{}", for which at("type") throws and fails
// the test.
std::string project_of(const std::string& text) {
    auto j = Json::parse(text);
    return j.at("type") == "state_update" ? j["state"]["project"]["name"].get<std::string>() : "";
}

// Runs one coordinator per test on a loopback port of its own. Peers are locals of the test body,
// so they are destroyed before the coordinator here. host() and client() do the hello and read the
// first reply; connect() leaves the hello to the test, for peers that are to be refused or that
// expect a different reply.
class CoordinatorTest : public ::testing::Test {
protected:
    void SetUp() override { start(); }

    // SetUp has already called this once; a test that needs other limits calls it again before
    // connecting anybody, since the old coordinator goes away with its connections.
    void start(Limits limits = test_limits()) {
        CoordinatorOptions o;
        o.listen_host = "127.0.0.1";
        // Port 0 lets the system pick a free port, so parallel runs do not collide. The port
        // chosen is read back into port_ below.
        o.port = 0;
        o.limits = limits;
        // Knows two files, named without a leading slash; "/remote/" is served from "remote.html".
        // A path it does not know gives nullopt, which the page test sees as a 404.
        o.pages = [](std::string_view path) -> std::optional<PageFile> {
            if (path == "remote.html") return PageFile{"text/html; charset=utf-8", "<html>remote</html>"};
            if (path == "assets/remote-1.js") return PageFile{"text/javascript; charset=utf-8", "console.log(1)"};
            return std::nullopt;
        };
        // Destroys the old coordinator first. Assignment alone would build the new one while the
        // old still runs.
        coordinator_.reset();
        coordinator_ = std::make_unique<Coordinator>(o);
        coordinator_->start();
        port_ = coordinator_->port();
    }

    static Limits test_limits() {
        Limits l;
        // Short, so that the cases where a peer says nothing end quickly. It also means that a
        // test must send its hello within 300 ms of connecting.
        l.hello_timeout = 300ms;
        return l;
    }

    // Only opens the socket, with instance and role in the query. Nothing is sent, so the caller
    // decides what the first message is.
    std::unique_ptr<WsClient> connect(const std::string& id, const char* role) {
        return std::make_unique<WsClient>(port_, "/ws?instanceId=" + id + "&role=" + role);
    }
    // A host that said hello and read its first clients count.
    std::unique_ptr<WsClient> host(const std::string& id, const std::string& secret = kHostSecret,
                                   const std::string& pairing = kPairing) {
        auto h = connect(id, "host");
        h->send(hello_host(secret, pairing).dump());
        // Expects a count of 0, so this helper fits an instance with no paired client. A host that
        // comes back while clients are waiting has to use connect() and read the real count
        // itself.
        EXPECT_EQ(h->next(), R"({"type":"clients","count":0})");
        return h;
    }
    // A paired client, its host_status read (and the latest state, when `state` says one waits).
    std::unique_ptr<WsClient> client(const std::string& id, bool host_online = true, const std::string& pairing = kPairing) {
        auto c = connect(id, "client");
        c->send(hello_client(pairing).dump());
        // Pass host_online as false when no host is connected at that moment. A state that is
        // already stored follows this message and stays unread for the test.
        EXPECT_EQ(c->next(), host_online ? R"({"type":"host_status","online":true})" : R"({"type":"host_status","online":false})");
        return c;
    }
    // Returns the next message whatever its type, so an unexpected command shows up in the failed
    // comparison. "<closed>" stands in when no message came.
    std::string next_clients_count(WsClient& h) {
        auto text = h.next();
        return text ? *text : "<closed>";
    }
    HttpAnswer post(const std::string& body, const std::optional<std::string>& secret) {
        std::vector<std::pair<std::string, std::string>> headers{{"Content-Type", "application/json"}};
        // With no secret the header is left out altogether, which is a different case from a
        // header with a wrong secret.
        if (secret) headers.push_back({"Authorization", "Bearer " + *secret});
        return http_request(port_, http::verb::post, "/api/remote/vaipa/state", body, headers);
    }

    std::unique_ptr<Coordinator> coordinator_;
    uint16_t port_ = 0;
};

TEST_F(CoordinatorTest, RelaysStateToClientsAndPressesToTheHost) {
    auto h = host("inst1");
    h->send(state_text("Gala"));
    auto c = client("inst1");
    // The latest state comes at once, the host's field order unchanged.
    auto first = c->next();
    ASSERT_TRUE(first);
    EXPECT_EQ(Json::parse(*first), Json::parse(state_text("Gala")));
    // The comparison above ignores the order of keys, so order is checked on the raw text: each
    // key must start further right than the one before it.
    std::size_t at = 0;
    for (const char* key : {"deviceInfo", "project", "dashboard", "lastUpdated", "buttons"}) {
        auto found = first->find(std::string("\"") + key + "\"");
        ASSERT_NE(found, std::string::npos) << key;
        EXPECT_GT(found, at) << key;
        at = found;
    }
    // Sent when the client paired and waiting since then. It has to be read before the press
    // below, as next() takes messages in order.
    EXPECT_EQ(h->next(), R"({"type":"clients","count":1})");

    c->send(click("b1").dump());
    EXPECT_EQ(h->next(), R"({"type":"command","command":{"type":"button_click","buttonId":"b1"}})");

    h->send(state_text("Gala 2"));
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Gala 2");
    // Heartbeats from either side change nothing.
    h->send(R"({"type":"heartbeat"})");
    c->send(R"({"type":"heartbeat"})");
    // The press follows the client's heartbeat on the same socket. If heartbeats were passed on,
    // the host would read that one first.
    c->send(click("b2").dump());
    EXPECT_EQ(h->next(), R"({"type":"command","command":{"type":"button_click","buttonId":"b2"}})");
}

// Both instances run side by side with different secrets. A count of 1 on each host, not 2, shows
// that the clients are not pooled, and each state and press must arrive on its own side only.
TEST_F(CoordinatorTest, KeepsInstancesApart) {
    const std::string other_pairing = "another-pairing-secret-0123456789abcdefgh";
    auto ha = host("aaaa");
    auto hb = host("bbbb", "another-host-secret-0123456789-abcdefghijk", other_pairing);
    auto ca = client("aaaa");
    auto cb = client("bbbb", true, other_pairing);
    EXPECT_EQ(next_clients_count(*ha), R"({"type":"clients","count":1})");
    EXPECT_EQ(next_clients_count(*hb), R"({"type":"clients","count":1})");

    ha->send(state_text("A"));
    hb->send(state_text("B"));
    EXPECT_EQ(project_of(ca->next().value_or("{}")), "A");
    EXPECT_EQ(project_of(cb->next().value_or("{}")), "B");

    ca->send(click("from-a").dump());
    cb->send(click("from-b").dump());
    EXPECT_EQ(Json::parse(ha->next().value_or("{}"))["command"]["buttonId"], "from-a");
    EXPECT_EQ(Json::parse(hb->next().value_or("{}"))["command"]["buttonId"], "from-b");

    // One instance's pairing secret opens no other instance.
    auto wrong = connect("bbbb", "client");
    // kPairing is a valid secret, but for "aaaa"; the coordinator has to check it against the
    // instance named in the query.
    wrong->send(hello_client(kPairing).dump());
    EXPECT_EQ(wrong->close_code(), close_code::kUnpaired);
}

TEST_F(CoordinatorTest, HostReconnectKeepsClients) {
    auto h = host("inst1");
    h->send(state_text("Before"));
    auto c = client("inst1");
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Before");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");

    h.reset();  // the main window's socket drops
    EXPECT_EQ(c->next(), R"({"type":"host_status","online":false})");
    // Sent while no host is connected. Were it kept for later, the new host would read "lost"
    // before "found" and the last check would fail.
    c->send(click("lost").dump());  // no host: dropped

    // Uses connect() instead of host(), because the count is already 1: the client stayed paired
    // while the host was away.
    auto h2 = connect("inst1", "host");
    h2->send(hello_host().dump());
    EXPECT_EQ(h2->next(), R"({"type":"clients","count":1})");
    EXPECT_EQ(c->next(), R"({"type":"host_status","online":true})");
    // After the online notice the client's next message is "After", so the stored "Before" is not
    // sent a second time to a client that already has it.
    h2->send(state_text("After"));
    EXPECT_EQ(project_of(c->next().value_or("{}")), "After");
    c->send(click("found").dump());
    EXPECT_EQ(Json::parse(h2->next().value_or("{}"))["command"]["buttonId"], "found");
}

// Two states are sent before anybody listens and the client gets "Two", not the history. The inner
// scope ends its connection, which the host sees as the counts 1 and then 0, and the second client
// still finds the stored state.
TEST_F(CoordinatorTest, ClientReconnectGetsLatestStateAtOnce) {
    auto h = host("inst1");
    h->send(state_text("One"));
    h->send(state_text("Two"));
    {
        auto c = client("inst1");
        EXPECT_EQ(project_of(c->next().value_or("{}")), "Two");
    }
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":0})");
    auto again = client("inst1");
    EXPECT_EQ(project_of(again->next().value_or("{}")), "Two");
}

// A press works without a state. If a made-up or empty state had been sent on pairing, the client
// would read that one before "Now".
TEST_F(CoordinatorTest, HostThatNeverSendsState) {
    auto h = host("quiet");
    auto c = client("quiet");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    // No state is invented: the next thing the client sees is the first real one.
    c->send(click("b1").dump());
    EXPECT_EQ(Json::parse(h->next().value_or("{}"))["command"]["buttonId"], "b1");
    h->send(state_text("Now"));
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Now");
}

// One peer that must be turned away: the role it connects with, what it says first and the close
// code it should get.
struct Refusal {
    const char* what;
    const char* role;
    std::string first_message;  // empty: say nothing
    uint16_t code;
};

// A host holds "inst1" throughout, so the secrets have something to be compared with. The codes
// tell a missing hello from a bad host secret: a host that skips the hello gets kUnpaired, one
// with a wrong secret kForbidden. For clients a wrong, missing or mistyped pairing secret gives
// the same kUnpaired.
TEST_F(CoordinatorTest, RefusesUnpairedAndWrongSecrets) {
    auto h = host("inst1");
    const Refusal cases[] = {
        {"client without hello", "client", click("b1").dump(), close_code::kUnpaired},
        {"client with a wrong secret", "client", hello_client("wrong-pairing-secret-0123456789").dump(), close_code::kUnpaired},
        {"client with a missing secret", "client", R"({"type":"client_hello"})", close_code::kUnpaired},
        {"client with a secret of the wrong type", "client", R"({"type":"client_hello","pairingSecret":7})", close_code::kUnpaired},
        {"client that says nothing", "client", "", close_code::kHelloTimeout},
        {"host with a wrong host secret", "host", hello_host("not-the-host-secret-0123456789").dump(), close_code::kForbidden},
        {"host with a short host secret", "host", hello_host("short").dump(), close_code::kForbidden},
        {"host sending state before hello", "host", state_text("Sneaky"), close_code::kUnpaired},
        {"host that says nothing", "host", "", close_code::kHelloTimeout},
    };
    for (const auto& r : cases) {
        SCOPED_TRACE(r.what);
        auto s = connect("inst1", r.role);
        if (!r.first_message.empty()) s->send(r.first_message);
        EXPECT_EQ(s->close_code(), r.code);
    }
    // None of them reached the host, which still works.
    auto c = client("inst1");
    // The first message the host has read since its hello. A refused client that had been counted,
    // or its press, would be in front of this one.
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    h->send(state_text("Still here"));
    // Had the "Sneaky" state been stored, the client would have received it on pairing, before
    // this one.
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Still here");

    // An instance no host has claimed yet.
    auto early = connect("nobody", "client");
    early->send(hello_client().dump());
    EXPECT_EQ(early->close_code(), close_code::kUnknownInstance);
}

// These fail during the HTTP upgrade, with status 400 and no WebSocket at all, in contrast to bad
// secrets, which get a close code after the hello. The targets lack the id, lack the role, name an
// unknown role, hold an escaped slash in the id, or leave the id empty.
TEST_F(CoordinatorTest, RefusesBadUpgrades) {
    const char* targets[] = {"/ws?role=client", "/ws?instanceId=abc", "/ws?instanceId=abc&role=admin",
                             "/ws?instanceId=a%2Fb&role=host", "/ws?instanceId=&role=host"};
    for (const char* target : targets) {
        SCOPED_TRACE(target);
        WsClient s(port_, target);
        EXPECT_EQ(s.refused_status, 400u);
    }
}

// The second host shows the same host secret, so it takes over while the first is still connected.
// The client stays paired, as the count of 1 shows, and its press goes to the new host.
TEST_F(CoordinatorTest, NewerHostReplacesOlderOne) {
    auto h1 = host("inst1");
    auto c = client("inst1");
    EXPECT_EQ(next_clients_count(*h1), R"({"type":"clients","count":1})");
    auto h2 = connect("inst1", "host");
    h2->send(hello_host().dump());
    EXPECT_EQ(h2->next(), R"({"type":"clients","count":1})");
    EXPECT_EQ(h1->close_code(), close_code::kReplaced);
    c->send(click("b1").dump());
    EXPECT_EQ(Json::parse(h2->next().value_or("{}"))["command"]["buttonId"], "b1");
}

// A new pairing secret ends the pairs made with the old one. Paired clients are closed with
// kForbidden, while a later hello with the old secret gets kUnpaired like any wrong secret.
TEST_F(CoordinatorTest, RenewalDisconnectsPairedClients) {
    const std::string renewed = "renewed-pairing-secret-0123456789abcdefgh";
    auto h = host("inst1");
    auto c1 = client("inst1");
    auto c2 = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":2})");

    h->send(Json{{"type", "pairing_update"}, {"pairingSecret", renewed}}.dump());
    EXPECT_EQ(c1->close_code(), close_code::kForbidden);
    EXPECT_EQ(c2->close_code(), close_code::kForbidden);
    // One message after both clients have gone: the count goes from 2 to 0 with no 1 in between.
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":0})");

    auto old = connect("inst1", "client");
    old->send(hello_client(kPairing).dump());
    EXPECT_EQ(old->close_code(), close_code::kUnpaired);
    auto fresh = client("inst1", true, renewed);
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");

    // A host that comes back with a pairing secret renewed while it was away drops the old pairs too.
    h.reset();
    EXPECT_EQ(fresh->next(), R"({"type":"host_status","online":false})");
    auto h2 = connect("inst1", "host");
    // This client paired with the renewed secret and kept its connection while the host was away.
    // The third secret in the new hello has to end it just as a pairing_update would.
    h2->send(hello_host(kHostSecret, "third-pairing-secret-0123456789abcdefghij").dump());
    EXPECT_EQ(fresh->close_code(), close_code::kForbidden);
}

// Failures are counted by source address, and here strangers and host share the loopback address.
// That makes it possible to check that the ban stops the strangers but not the host.
TEST_F(CoordinatorTest, LimitsFailedAttemptsPerSource) {
    Limits limits = test_limits();
    limits.ban_time = 400ms;
    start(limits);
    auto h = host("inst1");
    for (int i = 0; i < limits.max_failures; ++i) {
        auto s = connect("inst1", "client");
        // Every attempt up to the limit must still be let through the upgrade and refused for its
        // secret; a ban that starts too early fails here.
        ASSERT_TRUE(s->open());
        s->send(hello_client("guess-" + std::to_string(i) + "-0123456789abcdef").dump());
        EXPECT_EQ(s->close_code(), close_code::kUnpaired);
    }
    // Banned now: a client even with the right secret, and a post with a wrong one.
    WsClient banned(port_, "/ws?instanceId=inst1&role=client");
    EXPECT_EQ(banned.refused_status, 429u);
    // With a wrong secret this post would get 401 outside a ban; 429 shows that the ban covers
    // posts as well.
    EXPECT_EQ(post(Json{{"instanceId", "inst1"}}.dump(), "guess-0123456789abcdefgh").status, 429u);
    // A host connection is still accepted during the ban, because only its hello shows whether it
    // is the real host. The wrong secret then closes it with kPolicy instead of the usual
    // kForbidden.
    auto stranger = connect("inst1", "host");
    stranger->send(hello_host("a-guessed-host-secret-0123456789").dump());
    EXPECT_EQ(stranger->close_code(), close_code::kPolicy);
    // The host is never locked out by strangers at its address: its post and a
    // new connection with its own secret get through.
    EXPECT_EQ(post(Json{{"instanceId", "inst1"}}.dump(), kHostSecret).status, 204u);
    // The new connection is made while the old one is still held, so it replaces it. host() also
    // checks for a count of 0, which shows that no guess was counted as a client.
    h = host("inst1");
    h->send(R"({"type":"heartbeat"})");
    // Waits 500 ms against a ban of 400 ms, after which the right pairing secret works again from
    // the same address.
    std::this_thread::sleep_for(limits.ban_time + 100ms);
    auto c = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
}

// A few bad messages are dropped without a reply and a long run of them ends the connection. The
// first client sends ten bad frames and stays; the flooding one sends a hundred.
TEST_F(CoordinatorTest, IgnoresBadMessagesAndClosesFloods) {
    auto h = host("inst1");
    auto c = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    const std::string bad[] = {
        "not json",
        "[1,2,3]",
        R"({"type":5})",
        R"({"type":"button_click","buttonId":5})",
        R"({"type":"button_click"})",
        R"({"type":"button_click","buttonId":""})",
        R"({"type":"button_click","buttonId":")" + std::string(300, 'x') + R"("})",
        R"({"type":"state_update","state":{"buttons":[]}})",  // clients publish no state
        R"({"type":"self_destruct"})",
    };
    for (const auto& text : bad) c->send(text);
    // The explicit length is needed, as the data starts with a NUL and would otherwise be an empty
    // string.
    c->send_binary(std::string("\x00\x01\x02", 3));
    h->send("not json either");
    h->send(R"({"type":"state_update","state":"not an object"})");
    h->send(R"({"type":"button_click","buttonId":"b1"})");  // a host does not press
    // Still open both ways: the next press and state are the first things through.
    c->send(click("after").dump());
    // First in the host's queue since the count, so none of the bad presses, including the empty
    // and the 300-character id, was passed on.
    EXPECT_EQ(h->next(), R"({"type":"command","command":{"type":"button_click","buttonId":"after"}})");
    h->send(state_text("Clean"));
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Clean");

    // A flood of bad messages closes only the flooding client.
    auto flood = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":2})");
    for (int i = 0; i < 100; ++i) flood->send("garbage");
    // The stored state was sent on pairing, ahead of the flood, and is read first. The close code
    // follows.
    EXPECT_EQ(project_of(flood->next().value_or("{}")), "Clean");
    EXPECT_EQ(flood->close_code(), close_code::kPolicy);
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
}

TEST_F(CoordinatorTest, RefusesOversizedFrames) {
    auto h = host("inst1");
    auto c = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    auto big = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":2})");
    // A press of 5000 characters is too big for a client, although the host below may send about a
    // million. The two roles have separate frame limits.
    big->send(click(std::string(5000, 'x')).dump());
    EXPECT_EQ(big->close_code(), 1009);  // message too big
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");

    // A host state just under 1 MiB passes; over it closes that host only.
    std::string label(1000 * 1000, 'a');
    h->send(R"({"type":"state_update","state":{"project":{"name":"Big"},"buttons":[{"label":")" + label + R"("}]}})");
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Big");
    h->send(R"({"type":"state_update","state":{"buttons":[{"label":")" + std::string(1100 * 1000, 'b') + R"("}]}})");
    EXPECT_EQ(h->close_code(), 1009);
    // Makes sure that the coordinator ended the connection and the test client did not merely stop
    // waiting.
    EXPECT_FALSE(h->timed_out());
    EXPECT_EQ(c->next(), R"({"type":"host_status","online":false})");
}

TEST_F(CoordinatorTest, AFrameOverTheLimitClosesWith1009EveryTime) {
    // The coordinator closes while the peer is still sending the frame; the
    // peer must get the close frame, never a reset before it.
    const std::string host_frame = R"({"type":"state_update","state":{"label":")" + std::string(1100 * 1000, 'b') + "\"}}";
    const std::string client_frame = click(std::string(5000, 'x')).dump();
    auto steady = host("steady");
    // Repeated because whether a reset overtakes the close frame depends on timing, and one good
    // round proves little. The hosts take turns on five instances, while "steady" keeps its host
    // so that a client can pair in each round.
    for (int i = 0; i < 50; ++i) {
        auto h = host("inst" + std::to_string(i % 5));
        h->send(host_frame);
        ASSERT_EQ(h->close_code(), 1009) << "host, attempt " << i;
        auto c = client("steady");
        c->send(client_frame);
        ASSERT_EQ(c->close_code(), 1009) << "client, attempt " << i;
    }
}

// One client sends 50 presses in a burst and the host must get exactly the allowance for one
// second. The rest are dropped without closing the connection, and the other client has an
// allowance of its own, or its sentinel would not arrive.
TEST_F(CoordinatorTest, LimitsPressesPerClient) {
    auto h = host("inst1");
    auto fast = client("inst1");
    auto other = client("inst1");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":1})");
    EXPECT_EQ(next_clients_count(*h), R"({"type":"clients","count":2})");
    for (int i = 0; i < 50; ++i) fast->send(click("fast").dump());
    // Two sockets have no order between them. The pause lets the burst be handled before the
    // sentinel, which marks the end of the count.
    std::this_thread::sleep_for(100ms);
    other->send(click("sentinel").dump());
    int relayed = 0;
    for (;;) {
        auto text = h->next();
        ASSERT_TRUE(text);
        auto id = Json::parse(*text)["command"]["buttonId"];
        if (id == "sentinel") break;
        ++relayed;
    }
    // The fixture changes only hello_timeout, so the default value applies here.
    EXPECT_EQ(relayed, Limits{}.presses_per_second);
}

TEST_F(CoordinatorTest, StatePost) {
    auto h = host("inst1");
    auto c = client("inst1");
    h->send(state_text("Socket", 2000));
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Socket");

    // Builds a post with a chosen lastUpdated. The socket state above has 2000, so 1000 counts as
    // older and 3000 as newer.
    auto body = [](const std::string& project, double stamp) {
        return Json{{"instanceId", "inst1"}, {"state", Json::parse(state_body(state_text(project, stamp)))}}.dump();
    };
    struct Case {
        const char* what;
        std::string body;
        std::optional<std::string> secret;
        unsigned status;
    };
    // The posts without a valid secret carry the newer stamp 3000, so age would not hide them if
    // they were accepted. An unknown instance gets the same 401 as a wrong secret. The stale post
    // is answered 204 like a good one, although its state is dropped.
    const Case cases[] = {
        {"missing secret", body("Nope", 3000), std::nullopt, 401},
        {"wrong secret", body("Nope", 3000), "wrong-host-secret-0123456789abcdef", 401},
        {"unknown instance", Json{{"instanceId", "other"}, {"state", Json::object()}}.dump(), kHostSecret, 401},
        {"not JSON", "{{{", kHostSecret, 400},
        {"state not an object", Json{{"instanceId", "inst1"}, {"state", 5}}.dump(), kHostSecret, 400},
        {"bad instance id", Json{{"instanceId", "a/b"}}.dump(), kHostSecret, 400},
        {"no instance id", Json{{"state", Json::object()}}.dump(), kHostSecret, 400},
        {"older than the socket's state", body("Stale", 1000), kHostSecret, 204},
        {"no state", Json{{"instanceId", "inst1"}}.dump(), kHostSecret, 204},
        {"good", body("Posted", 3000), kHostSecret, 204},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        auto a = post(k.body, k.secret);
        EXPECT_EQ(a.status, k.status);
        // The header is needed on refusals too, because a browser hides a cross-origin answer
        // without it from the page.
        EXPECT_EQ(a.response[http::field::access_control_allow_origin], "*");
    }
    // Only the good post reached the client.
    EXPECT_EQ(project_of(c->next().value_or("{}")), "Posted");

    // A browser asks with OPTIONS before a cross-origin post that carries an Authorization header.
    // That question holds no secret, so it has to be answered without one.
    auto preflight = http_request(port_, http::verb::options, "/api/remote/vaipa/state", "",
                                  {{"Origin", "orbelune://app"}, {"Access-Control-Request-Method", "POST"}});
    EXPECT_EQ(preflight.status, 204u);
    EXPECT_EQ(preflight.response[http::field::access_control_allow_headers], "Content-Type, Authorization");
    EXPECT_EQ(http_request(port_, http::verb::get, "/api/remote/vaipa/state").status, 405u);

    // A length of 1,100,000 bytes is above 1 MiB and refused with 413.
    EXPECT_EQ(testing::http_declared_length(port_, "/api/remote/vaipa/state", 1100 * 1000), 413u);
}

// Serves what the pages callback knows and nothing else. A query does not matter, "/remote" is
// redirected to the form with the slash, and "/assets/../remote.html" is not resolved, although
// "remote.html" itself is a known page. A plain GET on "/ws" without an upgrade is a 404.
TEST_F(CoordinatorTest, ServesTheRemotePageOnly) {
    struct Case {
        std::string target;
        unsigned status;
        std::string body;
    };
    const Case cases[] = {
        {"/remote/", 200, "<html>remote</html>"},
        {"/remote/?x=1", 200, "<html>remote</html>"},
        {"/assets/remote-1.js", 200, "console.log(1)"},
        {"/remote", 301, ""},
        {"/", 404, "Not found\n"},
        {"/index.html", 404, "Not found\n"},
        {"/assets/../remote.html", 404, "Not found\n"},
        {"/assets/missing.js", 404, "Not found\n"},
        {"/ws", 404, "Not found\n"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.target);
        auto a = http_request(port_, http::verb::get, k.target);
        EXPECT_EQ(a.status, k.status);
        EXPECT_EQ(a.body, k.body);
    }
    EXPECT_EQ(http_request(port_, http::verb::get, "/remote").response[http::field::location], "/remote/");
    EXPECT_EQ(http_request(port_, http::verb::delete_, "/remote/").status, 405u);

    // No pages callback is set here, so the remote page is missing. It must give a plain-text 404
    // instead of calling an empty function, which would throw.
    CoordinatorOptions bare;
    bare.listen_host = "127.0.0.1";
    bare.port = 0;
    Coordinator without_page(bare);
    without_page.start();
    auto a = http_request(without_page.port(), http::verb::get, "/remote/");
    EXPECT_EQ(a.status, 404u);
    EXPECT_EQ(a.response[http::field::content_type], "text/plain; charset=utf-8");
}

TEST_F(CoordinatorTest, StopClosesEveryConnection) {
    auto h = host("inst1");
    auto c = client("inst1");
    coordinator_->stop();
    // A "going away" close frame, or the end of the connection if the socket
    // closed while the peer was answering it; never a socket left open.
    for (auto* peer : {c.get(), h.get()}) {
        uint16_t code = peer->close_code();
        // 0 means that no close code was received. As a peer that gave up waiting could look the
        // same, timed_out() is checked as well.
        EXPECT_TRUE(code == close_code::kGoingAway || code == 0) << code;
        EXPECT_FALSE(peer->timed_out());
    }
    // Nothing listens on the port any more, so the request fails to connect and throws.
    EXPECT_THROW(http_request(port_, http::verb::get, "/remote/"), std::exception);
}

TEST(CoordinatorArgs, Parses) {
    struct Case {
        std::vector<std::string> args;
        bool ok;
        std::string host;
        uint16_t port;
    };
    const Case cases[] = {
        {{}, true, "0.0.0.0", 9100},
        {{"--listen", "127.0.0.1:9200"}, true, "127.0.0.1", 9200},
        {{"--listen", "[::]:9300"}, true, "::", 9300},
        {{"--listen", "localhost:0"}, true, "localhost", 0},
        {{"--listen", "127.0.0.1"}, false, "", 0},
        {{"--listen", "127.0.0.1:70000"}, false, "", 0},
        {{"--listen", "127.0.0.1:12a"}, false, "", 0},
        {{"--listen"}, false, "", 0},
        {{"--tls-cert", "c.pem"}, false, "", 0},
        {{"--tls-cert", "c.pem", "--tls-key", "k.pem"}, true, "0.0.0.0", 9100},
        {{"--port", "9"}, false, "", 0},
    };
    for (const auto& k : cases) {
        CoordinatorOptions o;
        auto error = parse_coordinator_args(k.args, o);
        EXPECT_EQ(!error, k.ok) << (error ? *error : "");
        // Host and port are compared only after success; what a failed parse leaves in the options
        // is not part of the check.
        if (k.ok) {
            EXPECT_EQ(o.listen_host, k.host);
            EXPECT_EQ(o.port, k.port);
        }
    }
}

TEST(CoordinatorAddresses, LocalPeers) {
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1", true},    {"10.1.2.3", true},      {"172.16.0.1", true},   {"172.31.255.255", true},
        {"172.32.0.1", false},  {"192.168.1.5", true},   {"169.254.10.1", true}, {"8.8.8.8", false},
        {"100.64.0.1", false},  {"::1", true},           {"fe80::1", true},      {"fd12:3456::1", true},
        {"2001:db8::1", false}, {"::ffff:192.168.1.2", true}, {"::ffff:1.2.3.4", false}, {"not an address", false},
    };
    for (const auto& [address, local] : cases) EXPECT_EQ(is_local_address(address), local) << address;
}

// A second start() must give the address of the running coordinator and not open another one.
TEST(LocalCoordinatorTest, StartsOnceAndStops) {
    LocalCoordinator local(nullptr, nullptr, 0);
    auto a = local.start();
    auto b = local.start();
    EXPECT_EQ(a.ws_base, b.ws_base);
    // rfind with position 0 can match only at the beginning, so this is a test for the prefix.
    EXPECT_EQ(a.ws_base.rfind("ws://127.0.0.1:", 0), 0u);
    ASSERT_FALSE(a.page_bases.empty());
    // The port is what follows the last colon, since the first colon belongs to "http:".
    uint16_t port = static_cast<uint16_t>(std::stoi(a.http_base.substr(a.http_base.rfind(':') + 1)));
    // With the null arguments there is no page to serve, but the 404 proves that a server answers
    // on this port. The same request must throw after stop().
    EXPECT_EQ(http_request(port, http::verb::get, "/remote/").status, 404u);
    local.stop();
    EXPECT_FALSE(local.running());
    EXPECT_THROW(http_request(port, http::verb::get, "/remote/"), std::exception);
}

// Hands LocalCoordinator the port that holder reports and expects an address with a different one.
// An exception from start() would fail the test as well, so it has to move on to another port by
// itself.
TEST(LocalCoordinatorTest, TakesAnotherPortWhenBusy) {
    CoordinatorOptions o;
    o.listen_host = "0.0.0.0";
    o.port = 0;
    Coordinator holder(o);
    LocalCoordinator local(nullptr, nullptr, holder.port());
    auto a = local.start();
    EXPECT_NE(a.http_base, "http://127.0.0.1:" + std::to_string(holder.port()));
}

}  // namespace
}  // namespace orb::remote
