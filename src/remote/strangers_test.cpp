// The coordinator against strangers on its network: deep nesting, squatting,
// memory and connections held, one instance slowing another, the built-in's
// main window locked out, refusals unlogged. The deep-nesting and squatting
// cases run against the real `orbelune-design coordinator` process.
#include <utility>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "remote/hub.h"
#include "remote/remote.h"
#include "remote/testing/ws_client.h"

namespace orb::remote {
namespace {

using testing::From;
using testing::WsClient;
using testing::http_request;
using Json = nlohmann::json;
using namespace std::chrono_literals;
namespace http = boost::beast::http;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;

const std::string kHostSecret = "host-secret-0123456789-abcdefghijklmnopqrstu";
const std::string kPairing = "pairing-secret-0123456789-abcdefghijklmnopqr";

std::string hello_host(const std::string& secret = kHostSecret, const std::string& pairing = kPairing) {
    return Json{{"type", "host_hello"}, {"hostSecret", secret}, {"pairingSecret", pairing}}.dump();
}
std::string hello_client(const std::string& pairing = kPairing) {
    return Json{{"type", "client_hello"}, {"pairingSecret", pairing}}.dump();
}
std::string click(const std::string& id) { return Json{{"type", "button_click"}, {"buttonId", id}}.dump(); }
std::string state(const std::string& project, const std::string& extra = "1") {
    return R"({"type":"state_update","state":{"project":{"name":")" + project + R"("},"lastUpdated":1,"extra":)" + extra +
           R"(,"buttons":[]}})";
}
std::string project_of(const std::optional<std::string>& text) {
    if (!text) return "<none>";
    auto j = Json::parse(*text, nullptr, false);
    if (j.value("type", "") != "state_update") return j.dump();
    return j["state"]["project"]["name"];
}
std::string nested(int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); }

// Polls `done` until it holds or `limit` passes.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return done();
}

// ---- the shipped coordinator, as a process ---------------------------------

class CoordinatorProcess {
public:
    CoordinatorProcess() {
        out_ = std::filesystem::temp_directory_path() / ("orb-coordinator-" + std::to_string(getpid()) + ".out");
        pid_ = fork();
        if (pid_ == 0) {
            int fd = ::open(out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(ORB_PROGRAM, ORB_PROGRAM, "coordinator", "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::smatch m;
        std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
        eventually([&] {
            std::string text = output();
            if (!std::regex_search(text, m, listening)) return false;
            port_ = static_cast<uint16_t>(std::stoi(m[1]));
            return true;
        }, 20s);
    }
    ~CoordinatorProcess() {
        if (alive()) kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        std::filesystem::remove(out_);
    }
    uint16_t port() const { return port_; }
    bool alive() {
        if (exited_) return false;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            exited_ = true;
            why_ = WIFSIGNALED(status) ? "killed by signal " + std::to_string(WTERMSIG(status))
                                       : "exited with " + std::to_string(WEXITSTATUS(status));
            return false;
        }
        return true;
    }
    const std::string& why() const { return why_; }
    std::string output() const {
        std::ifstream in(out_);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    std::filesystem::path out_;
    pid_t pid_ = -1;
    uint16_t port_ = 0;
    bool exited_ = false;
    std::string why_;
};

std::unique_ptr<WsClient> paired_host(uint16_t port, const std::string& id, const std::string& secret = kHostSecret) {
    auto h = std::make_unique<WsClient>(port, "/ws?instanceId=" + id + "&role=host");
    h->send(hello_host(secret));
    EXPECT_EQ(h->next(), R"({"type":"clients","count":0})");
    return h;
}
std::unique_ptr<WsClient> paired_client(uint16_t port, const std::string& id) {
    auto c = std::make_unique<WsClient>(port, "/ws?instanceId=" + id + "&role=client");
    c->send(hello_client());
    EXPECT_EQ(c->next(), R"({"type":"host_status","online":true})");
    return c;
}

TEST(CoordinatorProcessTest, StatesNestedDeepAreRefusedAndTheCoordinatorLives) {
    CoordinatorProcess p;
    ASSERT_NE(p.port(), 0) << p.output();
    // Any id and any two secrets claim a fresh instance.
    auto h = paired_host(p.port(), "stranger");
    auto c = paired_client(p.port(), "stranger");
    EXPECT_EQ(h->next(), R"({"type":"clients","count":1})");

    // 100,000 levels, 200 KB: far under the 1 MiB frame limit.
    h->send(state("Deep", nested(100000)));
    h->send(R"({"type":"state_update","state":{"deep":)" + std::string(100000, '{') + "}}");
    auto post = http_request(p.port(), http::verb::post, "/api/remote/vaipa/state",
                             R"({"instanceId":"stranger","state":{"deep":)" + nested(200000) + "}}",
                             {{"Authorization", "Bearer " + kHostSecret}});
    EXPECT_EQ(post.status, 400u);
    // Still there: the next good state is the first the client sees, and presses pass.
    h->send(state("Shallow", nested(200)));
    EXPECT_EQ(project_of(c->next()), "Shallow");
    c->send(click("b1"));
    EXPECT_EQ(h->next(), R"({"type":"command","command":{"type":"button_click","buttonId":"b1"}})");
    EXPECT_TRUE(p.alive()) << p.why();
}

TEST(CoordinatorProcessTest, OneSourceCannotClaimEveryInstance) {
    CoordinatorProcess p;
    ASSERT_NE(p.port(), 0) << p.output();
    const std::size_t allowed = Limits{}.instances_per_source;
    std::vector<std::unique_ptr<WsClient>> squatters;
    for (std::size_t i = 0; i < allowed; ++i) {
        auto s = std::make_unique<WsClient>(p.port(), "/ws?instanceId=squat" + std::to_string(i) + "&role=host");
        s->send(hello_host("squatter-secret-" + std::to_string(i) + "-0123456789abcdef"));
        ASSERT_EQ(s->next(), R"({"type":"clients","count":0})") << i;
        squatters.push_back(std::move(s));
    }
    WsClient one_more(p.port(), "/ws?instanceId=squat-more&role=host");
    one_more.send(hello_host());
    EXPECT_EQ(one_more.close_code(), close_code::kTryLater);
    // Another source still claims its own.
    From::With other({"127.0.0.2", ""});
    auto h = paired_host(p.port(), "legit");
    EXPECT_TRUE(eventually([&] { return p.output().find("too many instances from this address") != std::string::npos; }))
        << p.output();
}

// ---- the coordinator in this process, with small limits --------------------

class StrangersTest : public ::testing::Test {
protected:
    void start(Limits limits, std::vector<std::string> host_origins = {}) {
        CoordinatorOptions o;
        o.listen_host = "127.0.0.1";
        o.port = 0;
        o.limits = limits;
        o.host_origins = std::move(host_origins);
        o.log = [this](std::string_view line) {
            std::lock_guard lock(log_mutex_);
            log_ += std::string(line) + "\n";
        };
        coordinator_.reset();
        coordinator_ = std::make_unique<Coordinator>(o);
        coordinator_->start();
        port_ = coordinator_->port();
    }
    std::string log() {
        std::lock_guard lock(log_mutex_);
        return log_;
    }
    std::unique_ptr<WsClient> connect(const std::string& id, const char* role) {
        return std::make_unique<WsClient>(port_, "/ws?instanceId=" + id + "&role=" + role);
    }
    // A host hello's outcome: the first text it gets, or "closed CODE".
    std::string try_host(const std::string& id, const std::string& secret) {
        auto h = connect(id, "host");
        h->send(hello_host(secret));
        auto text = h->next();
        return text ? *text : "closed " + std::to_string(h->close_code());
    }

    std::mutex log_mutex_;
    std::string log_;
    std::unique_ptr<Coordinator> coordinator_;
    uint16_t port_ = 0;
};

Limits fast_limits() {
    Limits l;
    l.hello_timeout = 1s;
    l.sweep_interval = 50ms;
    return l;
}

TEST_F(StrangersTest, UnusedClaimsAreReleasedAndUsedOnesKeepTheirSecret) {
    Limits l = fast_limits();
    l.unused_claim_grace = 300ms;
    start(l);
    const std::string other = "another-host-secret-0123456789-abcdefgh";
    {
        auto squat = connect("unused", "host");
        squat->send(hello_host());
        ASSERT_EQ(squat->next(), R"({"type":"clients","count":0})");
        auto used = connect("used", "host");
        used->send(hello_host());
        ASSERT_EQ(used->next(), R"({"type":"clients","count":0})");
        auto phone = connect("used", "client");
        phone->send(hello_client());
        ASSERT_EQ(phone->next(), R"({"type":"host_status","online":true})");
    }
    // Gone, and no phone ever joined: another host may claim the id after the grace.
    EXPECT_TRUE(eventually([&] { return log().find("Released instance unused") != std::string::npos; })) << log();
    EXPECT_EQ(try_host("unused", other), R"({"type":"clients","count":0})");
    // The instance a phone used stays its host's.
    EXPECT_EQ(try_host("used", other), "closed " + std::to_string(close_code::kForbidden));
    EXPECT_EQ(log().find("Released instance used"), std::string::npos) << log();
}

// Each host is seen to leave before the next one comes: which state goes
// first depends on which hosts the coordinator knows to be offline.
TEST_F(StrangersTest, KeptStatesStayWithinTheirBudgetOldestOfflineFirst) {
    Limits l = fast_limits();
    l.state_bytes = 700 * 1000;
    l.offline_state_keep = 4s;
    start(l);
    const std::string big(300 * 1000, 'x');
    for (const char* id : {"old", "mid", "new"}) {
        auto h = connect(id, "host");
        h->send(hello_host());
        ASSERT_EQ(h->next(), R"({"type":"clients","count":0})");
        h->send(state(id, "\"" + big + "\""));
        h.reset();
        // The host left; its state stays for a while.
        ASSERT_TRUE(eventually([&] { return log().find(std::string("Host left instance ") + id) != std::string::npos; }))
            << log();
    }
    // Three states of 300 KB do not fit in 700 KB: the oldest was dropped.
    auto joins = [&](const std::string& id) {
        auto c = connect(id, "client");
        c->send(hello_client());
        if (c->next() != R"({"type":"host_status","online":false})") return std::string("<host online>");
        return project_of(c->next(300ms));
    };
    EXPECT_EQ(joins("new"), "new");
    EXPECT_EQ(joins("mid"), "mid");
    EXPECT_EQ(joins("old"), "<none>");
    EXPECT_NE(log().find("Dropped the kept state of instance old ("), std::string::npos) << log();
    // An offline host's state is kept for a bounded time only.
    EXPECT_TRUE(eventually([&] { return joins("new") == "<none>"; }, 10s));
    EXPECT_NE(log().find("Dropped the kept state of instance new: its host has been offline"), std::string::npos) << log();
}

// A POST whose header announces `length` bytes and whose body never comes;
// the connection is kept open.
struct UnfinishedPost {
    asio::io_context io;
    boost::beast::tcp_stream stream{io};
    UnfinishedPost(uint16_t port, std::size_t length) {
        testing::connect_from(stream.socket(), port);
        std::string head = "POST /api/remote/vaipa/state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(length) + "\r\n\r\n{\"instanceId\":";
        asio::write(stream.socket(), asio::buffer(head));
    }
    // The status the server answered within `limit`, or 0 while it still waits for the body.
    unsigned answer(std::chrono::milliseconds limit = 300ms) {
        boost::beast::flat_buffer buffer;
        http::response<http::string_body> res;
        bool done = false;
        boost::system::error_code ec;
        http::async_read(stream, buffer, res, [&](boost::system::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        io.restart();
        io.run_for(limit);
        if (!done) {
            stream.socket().cancel();
            io.restart();
            io.run();
            return 0;
        }
        return ec ? 0 : res.result_int();
    }
};

TEST_F(StrangersTest, BodiesInFlightAndConnectionsAreBoundedPerSource) {
    Limits l = fast_limits();
    l.body_bytes_per_source = 4 << 20;
    l.connections_per_source = 12;
    start(l);
    std::vector<std::unique_ptr<UnfinishedPost>> posts;
    for (int i = 0; i < 4; ++i) {
        posts.push_back(std::make_unique<UnfinishedPost>(port_, 1 << 20));
        EXPECT_EQ(posts.back()->answer(), 0u) << i;  // waiting for its body
    }
    UnfinishedPost fifth(port_, 1 << 20);
    EXPECT_EQ(fifth.answer(2s), 503u);

    // Idle connections up to the cap; the next one from the same source is closed at once.
    // The sockets go before the io_context they were made on (declared after it).
    asio::io_context io;
    std::vector<std::unique_ptr<tcp::socket>> idle;
    for (int i = 0; i < 12; ++i) {
        auto s = std::make_unique<tcp::socket>(io);
        testing::connect_from(*s, port_);
        idle.push_back(std::move(s));
    }
    EXPECT_THROW(http_request(port_, http::verb::get, "/remote/"), std::exception);
    EXPECT_TRUE(eventually([&] { return log().find("connections from this address are open") != std::string::npos; }));
    // Another source is served, and claims an instance.
    From::With other({"127.0.0.2", ""});
    EXPECT_EQ(http_request(port_, http::verb::get, "/remote/").status, 404u);
    EXPECT_EQ(try_host("legit", kHostSecret), R"({"type":"clients","count":0})");
    UnfinishedPost its_own(port_, 1 << 20);
    EXPECT_EQ(its_own.answer(), 0u);
}

TEST_F(StrangersTest, AKeepAliveConnectionIsClosedWhenIdle) {
    Limits l = fast_limits();
    l.http_idle = 300ms;
    start(l);
    asio::io_context io;
    boost::beast::tcp_stream stream(io);
    testing::connect_from(stream.socket(), port_);
    http::request<http::string_body> req{http::verb::get, "/remote/", 11};
    req.set(http::field::host, "127.0.0.1");
    req.keep_alive(true);
    http::write(stream, req);
    boost::beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    EXPECT_TRUE(res.keep_alive());
    // Nothing more is asked: the server ends the connection by itself.
    auto began = std::chrono::steady_clock::now();
    stream.expires_after(5s);
    boost::system::error_code ec;
    char byte;
    stream.socket().read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_LT(std::chrono::steady_clock::now() - began, 3s);
}

// ---- the built-in coordinator's main window ---------------------------------

TEST_F(StrangersTest, TheBuiltInsMainWindowCannotBeLockedOut) {
    Limits l = fast_limits();
    start(l, {"orbelune://app"});
    const std::string own_page = "http://127.0.0.1:" + std::to_string(port_);
    {
        // A web page in a local browser: refused before any hello, counted nowhere.
        From::With page({"", "https://evil.example"});
        for (const char* role : {"host", "client"}) {
            WsClient s(port_, std::string("/ws?instanceId=show&role=") + role);
            EXPECT_EQ(s.refused_status, 403u) << role;
        }
        EXPECT_EQ(http_request(port_, http::verb::post, "/api/remote/vaipa/state", R"({"instanceId":"show"})",
                               {{"Authorization", "Bearer " + kHostSecret}})
                      .status,
                  403u);
    }
    {
        // A host from the remote page's origin is not the main window either.
        From::With page({"", own_page});
        WsClient s(port_, "/ws?instanceId=show&role=host");
        EXPECT_EQ(s.refused_status, 403u);
    }
    std::unique_ptr<WsClient> h;
    {
        From::With window({"", "orbelune://app"});
        h = connect("show", "host");
        h->send(hello_host());
        ASSERT_EQ(h->next(), R"({"type":"clients","count":0})");
    }
    {
        // Ten bad hellos from loopback through the remote page refuse loopback's clients ...
        From::With page({"", own_page});
        for (int i = 0; i < l.max_failures; ++i) {
            auto s = connect("show", "client");
            s->send(hello_client("guess-" + std::to_string(i) + "-0123456789abcdef"));
            EXPECT_EQ(s->close_code(), close_code::kUnpaired);
        }
        WsClient banned(port_, "/ws?instanceId=show&role=client");
        EXPECT_EQ(banned.refused_status, 429u);
    }
    // ... but never the main window, on the same address: it reconnects and posts.
    From::With window({"", "orbelune://app"});
    h = connect("show", "host");
    h->send(hello_host());
    EXPECT_EQ(h->next(), R"({"type":"clients","count":0})");
    EXPECT_EQ(http_request(port_, http::verb::post, "/api/remote/vaipa/state", R"({"instanceId":"show"})",
                           {{"Authorization", "Bearer " + kHostSecret}})
                  .status,
              204u);
    // The refusals of foreign origins were logged, once per source.
    EXPECT_NE(log().find("origin is not the main window's"), std::string::npos) << log();
}

// ---- the built-in coordinator seen from the network -----------------------

// Two network namespaces joined by a veth pair, each end with a public
// (documentation range) and a private address. Made by the test, removed after.
class NetPair {
public:
    NetPair() {
        if (geteuid() != 0 || std::system("command -v ip >/dev/null 2>&1") != 0) return;
        a_ = "orbc" + std::to_string(getpid()) + "a";
        b_ = "orbc" + std::to_string(getpid()) + "b";
        std::string script = "set -e; ip netns add " + a_ + "; ip netns add " + b_ + "; ip -n " + a_ +
                             " link add va type veth peer name vb netns " + b_ + "; ip -n " + a_ +
                             " addr add 198.51.100.1/24 dev va; ip -n " + a_ + " addr add 10.77.0.1/24 dev va; ip -n " +
                             b_ + " addr add 198.51.100.2/24 dev vb; ip -n " + b_ +
                             " addr add 10.77.0.2/24 dev vb; ip -n " + a_ + " link set va up; ip -n " + b_ +
                             " link set vb up; ip -n " + a_ + " link set lo up";
        ready_ = std::system(("sh -c '" + script + "' >/dev/null 2>&1").c_str()) == 0;
    }
    ~NetPair() {
        if (a_.empty()) return;
        std::system(("ip netns del " + a_ + " 2>/dev/null; ip netns del " + b_ + " 2>/dev/null").c_str());
    }
    bool ready() const { return ready_; }
    // Runs `f` on a thread of its own inside namespace a (or b).
    void in(bool a, const std::function<void()>& f) const {
        std::thread t([&] {
            int fd = ::open(("/var/run/netns/" + (a ? a_ : b_)).c_str(), O_RDONLY | O_CLOEXEC);
            ASSERT_GE(fd, 0);
            ASSERT_EQ(setns(fd, CLONE_NEWNET), 0);
            ::close(fd);
            f();
        });
        t.join();
    }

private:
    std::string a_, b_;
    bool ready_ = false;
};

// The status line a GET of /remote/ gets at `address`, or "" when the connection is closed unanswered.
std::string status_line(const std::string& address, uint16_t port) {
    asio::io_context io;
    boost::beast::tcp_stream stream(io);
    boost::system::error_code ec;
    stream.expires_after(3s);
    stream.socket().connect(tcp::endpoint(asio::ip::make_address(address), port), ec);
    if (ec) return "";
    std::string req = "GET /remote/ HTTP/1.1\r\nHost: " + address + "\r\nConnection: close\r\n\r\n";
    asio::write(stream.socket(), asio::buffer(req), ec);
    std::string got(256, '\0');
    std::size_t n = stream.socket().read_some(asio::buffer(got), ec);
    got.resize(ec && n == 0 ? 0 : n);
    return got.substr(0, got.find('\r'));
}

TEST(BuiltInOnTheNetworkTest, ListsOnlyAddressesItAnswersAndLogsEveryRefusedSource) {
    NetPair net;
    if (!net.ready()) GTEST_SKIP() << "needs root and ip(8) for network namespaces";
    std::mutex mutex;
    std::string log;
    LocalCoordinator local(nullptr, [&](std::string_view line) {
        std::lock_guard lock(mutex);
        log += std::string(line) + "\n";
    }, 0);
    LocalCoordinator::Addresses a;
    net.in(true, [&] { a = local.start(); });
    uint16_t port = static_cast<uint16_t>(std::stoi(a.http_base.substr(a.http_base.rfind(':') + 1)));
    // The panel's addresses: the private one only; the public one would be refused.
    EXPECT_EQ(a.page_bases, std::vector<std::string>{"http://10.77.0.1:" + std::to_string(port)});

    std::string from_public, from_private;
    net.in(false, [&] {
        from_public = status_line("198.51.100.1", port);
        from_private = status_line("10.77.0.1", port);
    });
    EXPECT_EQ(from_public, "");
    EXPECT_EQ(from_private, "HTTP/1.1 404 Not Found");
    local.stop();
    std::lock_guard lock(mutex);
    EXPECT_NE(log.find("Refused a connection from 198.51.100.2: the built-in coordinator answers the local network only"),
              std::string::npos)
        << log;
}

}  // namespace
}  // namespace orb::remote
