// The coordinator's sockets: the listener, HTTP (the state post, the remote
// page), and the websocket sessions of hosts and clients, plain or TLS.
// Everything runs on the coordinator's one thread.
#include <utility>  // before asio, for g++ 12 coroutines

#include <array>
#include <atomic>
#include <deque>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/compose.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "net/http_text.h"
#include "remote/guard.h"
#include "remote/hub.h"
#include "remote/remote.h"

namespace orb::remote {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using net::query_value;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;
using namespace std::chrono_literals;

namespace {

constexpr std::string_view kWsPath = "/ws";
constexpr std::string_view kStatePath = "/api/remote/vaipa/state";
constexpr std::string_view kPageDir = "/remote";
constexpr std::string_view kPagePath = "/remote/";
constexpr std::string_view kPageFileName = "remote.html";
constexpr std::string_view kAssetsPrefix = "/assets/";
constexpr const char* kServerName = "orbelune-design";
constexpr const char* kPlainText = "text/plain; charset=utf-8";

// The fixed texts of HTTP answers.
constexpr const char* kNotFoundText = "Not found\n";
constexpr const char* kNoPageText = "The remote page is not part of this build.\n";
constexpr const char* kTooManyText = "Too many failed attempts from this address; try again in a minute.\n";
constexpr const char* kBadRequestText = "Bad request\n";
constexpr const char* kBadPostText = "Expected a JSON object with a valid instanceId and an optional state object.\n";
constexpr const char* kUnauthorizedText = "Unauthorized\n";
constexpr const char* kMethodText = "Method not allowed\n";
constexpr const char* kTooLargeText = "Request too large\n";
constexpr const char* kBusyText = "Too many requests in flight from this address; try again shortly.\n";
constexpr const char* kForbiddenText = "Forbidden\n";

constexpr auto kHttpTimeout = 30s;  // a connection's first request, header and body
constexpr auto kDrainTime = 2s;     // reading what a peer still sends after a refusal, so it sees our close
constexpr auto kHandshakeTimeout = 10s;
constexpr auto kGoingAwayGrace = 200ms;  // lets the close frames go out when stopping
constexpr std::size_t kMaxQueuedTexts = 256;
constexpr std::size_t kMaxHeaderBytes = 16 * 1024;
constexpr std::size_t kMaxDrainBytes = 4u << 20;

// Log lines about refused connections: at most one per source in this time.
constexpr auto kRefusalLogEvery = 60s;

enum class Role { host, client };

std::string_view view(beast::string_view s) { return {s.data(), s.size()}; }

// The plain TCP stream of the coordinator's connections: Beast's, with a rate
// policy type of its own (unlimited, as Beast's default) so that the
// websocket's teardown below is the one chosen for it.
struct DrainingRatePolicy : beast::unlimited_rate_policy {};
using PlainStream = beast::basic_stream<tcp, asio::any_io_executor, DrainingRatePolicy>;

// How a websocket ends its TCP connection after the closing handshake, or
// after it closed one for a frame over the size limit while the peer is
// still sending it: shut down our side, then read and discard what the peer
// still sends until it ends its side too (for kDrainTime and kMaxDrainBytes
// at most), and only then close the socket. Beast's own teardown reads once
// and closes with the rest unread, and the reset that this makes can reach
// the peer before our close frame does: it then sees 1006, not 1009.
template <class Handler>
void async_teardown(beast::role_type, PlainStream& stream, Handler&& handler);

std::string bearer_token(const Request& req) {
    std::string_view auth = view(req[http::field::authorization]);
    constexpr std::string_view scheme = "bearer ";
    if (auth.size() <= scheme.size()) return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(auth[i])) != scheme[i]) return {};
    return std::string(auth.substr(scheme.size()));
}

}  // namespace

class Coordinator::Impl {
public:
    explicit Impl(CoordinatorOptions options);
    ~Impl() { hub.clear(); }

    void log(const std::string& line) const {
        if (options.log) options.log(line);
    }
    // A refused connection, said once per source and minute however many there are.
    void log_refusal(const std::string& source, const std::string& line) {
        auto now = Clock::now();
        if (refusal_logged.size() > 10000) refusal_logged.clear();
        auto& last = refusal_logged[source];
        if (last != Clock::time_point{} && now - last < kRefusalLogEvery) return;
        last = now;
        log(line);
    }
    // A failed attempt from `source`; says so in the log when it bans the source.
    void failed(const std::string& source) {
        if (limiter.fail(source, Clock::now())) log("Refusing " + source + " for a while: too many failed attempts");
    }
    // Coordinator thread: closes the listener and every connection, then stops the loop.
    void shut_down();
    void stop_from_any_thread();

    CoordinatorOptions options;
    // Before the loop: the connections' handlers that the loop destroys let go of their counts here.
    std::unordered_map<std::string, std::size_t> connections;  // open TCP connections per source
    std::unordered_map<std::string, std::size_t> bodies;       // request body bytes being read per source
    asio::io_context loop{1};
    std::optional<ssl::context> tls;
    tcp::acceptor acceptor{loop};
    Hub hub{options.limits, options.log};  // after the loop: its peers go before the loop does
    FailureLimiter limiter{options.limits.max_failures, options.limits.failure_window, options.limits.ban_time};
    asio::steady_timer sweep_timer{loop};
    asio::steady_timer stop_timer{loop};
    std::thread thread;
    std::atomic<bool> stopping{false};
    uint16_t port = 0;
    std::unordered_map<std::string, Clock::time_point> refusal_logged;

    // Whether this upgrade is the main window of the built-in coordinator.
    bool trusted_host(const Request& req, const tcp::endpoint& peer) const;
    // Whether a client's page is the coordinator's own (built-in only).
    bool own_page(const Request& req) const;

private:
    void open();
    void load_certificate();
    void sweep_later();
    asio::awaitable<void> accept_loop();
    asio::awaitable<void> serve_tls(tcp::socket socket, tcp::endpoint peer, std::shared_ptr<void> slot);
    template <class Stream>
    asio::awaitable<void> serve(Stream stream, tcp::endpoint peer, std::shared_ptr<void> slot);
    Response answer(const Request& req, const std::string& source);
    asio::awaitable<Response> post_state(const Request& req, const std::string& source, bool trusted);
};

namespace {

Response reply(const Request& req, http::status status, std::string_view mime, std::string body) {
    Response res{status, req.version()};
    res.set(http::field::server, kServerName);
    res.set(http::field::content_type, beast::string_view(mime.data(), mime.size()));
    res.set("X-Content-Type-Options", "nosniff");
    res.set("Referrer-Policy", "no-referrer");
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    return res;
}

// The state post is made by pages of any origin (the desktop's own scheme,
// browser mode's loopback address); its secret is the Authorization header.
void allow_any_origin(Response& res) {
    res.set(http::field::access_control_allow_origin, "*");
    res.set(http::field::access_control_allow_methods, "POST, OPTIONS");
    res.set(http::field::access_control_allow_headers, "Content-Type, Authorization");
    res.set(http::field::access_control_max_age, "600");
}

// A message as the session handles it, with a state already written out for
// the clients. Any thread.
std::pair<Message, std::optional<PreparedState>> read_message(std::string_view text) {
    Message m = parse_message(text);
    std::optional<PreparedState> state;
    if (m.kind == Message::Kind::state_update) {
        state = prepare_state(m.state);
        m.state = StateJson();
    }
    return {std::move(m), std::move(state)};
}

template <class Stream>
class Session final : public Peer, public std::enable_shared_from_this<Session<Stream>> {
public:
    // `trusted`: the built-in coordinator's own main window, whose failures
    // neither count nor get it refused.
    Session(Coordinator::Impl& c, websocket::stream<Stream> ws, Role role, std::string id, std::string source,
            bool trusted)
        : c_(c), ws_(std::move(ws)), role_(role), id_(std::move(id)), source_(std::move(source)), trusted_(trusted),
          hello_timer_(c.loop) {}

    asio::awaitable<void> run(Request req);
    void send(Text text, bool replaceable) override;
    void close(uint16_t code, const char* reason) override;

private:
    struct Out {
        Text text;
        bool replaceable;
    };

    void handle(Message m, std::optional<PreparedState> state);
    void handle_hello(const Message& m);
    void bad_message();
    void press(const std::string& button_id);
    void write_next();
    void start_close();
    const char* role_name() const { return role_ == Role::host ? "Host" : "Client"; }

    Coordinator::Impl& c_;
    websocket::stream<Stream> ws_;
    Role role_;
    std::string id_, source_;
    bool trusted_;
    asio::steady_timer hello_timer_;
    std::deque<Out> queue_;
    std::optional<websocket::close_reason> pending_close_;
    bool writing_ = false, closing_ = false, gone_ = false, paired_ = false;
    int bad_in_row_ = 0;
    Clock::time_point press_window_{};
    int presses_ = 0;
};

template <class Stream>
asio::awaitable<void> Session<Stream>::run(Request req) {
    auto self = this->shared_from_this();
    const Limits& limits = c_.options.limits;
    try {
        websocket::stream_base::timeout timeout{};
        timeout.handshake_timeout = kHandshakeTimeout;
        // Beast pings after half the idle time without traffic and gives up
        // after the whole: two missed pings.
        timeout.idle_timeout = 2 * limits.ping_interval;
        timeout.keep_alive_pings = true;
        ws_.set_option(timeout);
        ws_.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, kServerName); }));
        ws_.read_message_max(role_ == Role::host ? limits.host_frame_bytes : limits.client_frame_bytes);
        co_await ws_.async_accept(req, asio::use_awaitable);

        std::weak_ptr<Session> weak = self;
        hello_timer_.expires_after(limits.hello_timeout);
        hello_timer_.async_wait([weak](const boost::system::error_code& ec) {
            auto s = weak.lock();
            if (!ec && s && !s->paired_) s->close(close_code::kHelloTimeout, close_text::kHelloTimeout);
        });

        beast::flat_buffer buffer;
        for (;;) {
            buffer.clear();
            co_await ws_.async_read(buffer, asio::use_awaitable);
            if (closing_) continue;
            if (!ws_.got_text()) {
                bad_message();
                continue;
            }
            auto data = buffer.cdata();
            std::string_view text(static_cast<const char*>(data.data()), data.size());
            auto read = read_message(text);
            handle(std::move(read.first), std::move(read.second));
        }
    } catch (const std::exception&) {
        // Closed, timed out, too big a frame, or the peer went away.
    }
    gone_ = true;
    hello_timer_.cancel();
    if (paired_) {
        if (role_ == Role::host)
            c_.hub.host_gone(id_, this);
        else
            c_.hub.client_gone(id_, this);
        c_.log(std::string(role_name()) + " left instance " + id_ + " (" + source_ + ")");
    }
}

template <class Stream>
void Session<Stream>::handle(Message m, std::optional<PreparedState> state) {
    if (!paired_) return handle_hello(m);
    using Kind = Message::Kind;
    switch (m.kind) {
        case Kind::heartbeat:
            break;
        case Kind::state_update:
            if (role_ != Role::host || !state) return bad_message();
            c_.hub.host_state(id_, this, std::move(*state));
            break;
        case Kind::pairing_update:
            if (role_ != Role::host) return bad_message();
            c_.hub.pairing_update(id_, this, m.secret);
            break;
        case Kind::button_click:
            if (role_ != Role::client) return bad_message();
            press(m.button_id);
            break;
        default:
            return bad_message();
    }
    bad_in_row_ = 0;
}

template <class Stream>
void Session<Stream>::handle_hello(const Message& m) {
    auto self = this->shared_from_this();
    auto refuse = [&](uint16_t code, const char* reason, bool counts) {
        if (counts) c_.failed(source_);
        c_.log(std::string(role_name()) + " refused for instance " + id_ + " (" + source_ + "): " + reason);
        close(code, reason);
    };
    if (role_ == Role::host) {
        if (m.kind != Message::Kind::host_hello)
            return refuse(close_code::kUnpaired, close_text::kHelloExpected, !trusted_);
        // A refused source's host still gets in with its own secret: strangers
        // behind the same address cannot lock it out. Anything else waits.
        if (!trusted_ && c_.limiter.banned(source_, Clock::now()) && !c_.hub.knows_host(id_, m.secret))
            return refuse(close_code::kPolicy, close_text::kRefusedForAWhile, false);
        switch (c_.hub.host_hello(id_, m.secret, m.pairing, self, source_)) {
            case Hub::HostHello::ok:
                break;
            case Hub::HostHello::wrong_secret:
                return refuse(close_code::kForbidden, close_text::kHostSecretWrong, !trusted_);
            case Hub::HostHello::full:
                return refuse(close_code::kTryLater, close_text::kFull, false);
            case Hub::HostHello::source_full:
                return refuse(close_code::kTryLater, close_text::kSourceFull, false);
        }
    } else {
        if (m.kind != Message::Kind::client_hello)
            return refuse(close_code::kUnpaired, close_text::kHelloExpected, true);
        switch (c_.hub.client_hello(id_, m.secret, self)) {
            case Hub::ClientHello::ok:
                break;
            case Hub::ClientHello::unknown_instance:
                return refuse(close_code::kUnknownInstance, close_text::kUnknownInstance, false);
            case Hub::ClientHello::wrong_secret:
                return refuse(close_code::kUnpaired, close_text::kPairingFailed, true);
            case Hub::ClientHello::full:
                return refuse(close_code::kTryLater, close_text::kFull, false);
        }
    }
    paired_ = true;
    hello_timer_.cancel();
    c_.log(std::string(role_name()) + " joined instance " + id_ + " (" + source_ + ")");
}

template <class Stream>
void Session<Stream>::bad_message() {
    if (++bad_in_row_ >= c_.options.limits.max_bad_messages) close(close_code::kPolicy, close_text::kTooManyBad);
}

template <class Stream>
void Session<Stream>::press(const std::string& button_id) {
    auto now = Clock::now();
    if (now - press_window_ >= 1s) {
        press_window_ = now;
        presses_ = 0;
    }
    if (++presses_ > c_.options.limits.presses_per_second) return;
    c_.hub.press(id_, button_id);
}

template <class Stream>
void Session<Stream>::send(Text text, bool replaceable) {
    if (gone_ || closing_) return;
    if (replaceable) {
        for (std::size_t i = writing_ ? 1 : 0; i < queue_.size(); ++i)
            if (queue_[i].replaceable) {
                queue_[i].text = std::move(text);
                return;
            }
    }
    if (queue_.size() >= kMaxQueuedTexts) return close(close_code::kPolicy, close_text::kTooSlow);
    queue_.push_back({std::move(text), replaceable});
    if (!writing_) write_next();
}

template <class Stream>
void Session<Stream>::close(uint16_t code, const char* reason) {
    if (gone_ || closing_) return;
    closing_ = true;
    hello_timer_.cancel();
    // The text being written stays until its write completes.
    queue_.erase(writing_ ? queue_.begin() + 1 : queue_.begin(), queue_.end());
    pending_close_ = websocket::close_reason(static_cast<websocket::close_code>(code), reason);
    if (!writing_) start_close();
}

template <class Stream>
void Session<Stream>::start_close() {
    auto reason = *pending_close_;
    pending_close_.reset();
    ws_.async_close(reason, [self = this->shared_from_this()](beast::error_code) {});
}

template <class Stream>
void Session<Stream>::write_next() {
    if (queue_.empty() || gone_) {
        writing_ = false;
        if (pending_close_ && !gone_) start_close();
        return;
    }
    writing_ = true;
    ws_.text(true);
    const std::string& text = *queue_.front().text;
    ws_.async_write(asio::buffer(text), [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
        self->queue_.pop_front();
        if (ec) {
            self->queue_.clear();
            self->writing_ = false;
            return;
        }
        self->write_next();
    });
}

}  // namespace

Coordinator::Impl::Impl(CoordinatorOptions o) : options(std::move(o)) {
    load_certificate();
    open();
    asio::co_spawn(loop, accept_loop(), asio::detached);
    sweep_later();
}

void Coordinator::Impl::load_certificate() {
    if (options.tls_cert_file.empty() && options.tls_key_file.empty()) return;
    if (options.tls_cert_file.empty() || options.tls_key_file.empty())
        throw std::runtime_error("A TLS certificate needs its key, and a key its certificate.");
    tls.emplace(ssl::context::tls_server);
    tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                     ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
    boost::system::error_code ec;
    tls->use_certificate_chain_file(options.tls_cert_file, ec);
    if (ec) throw std::runtime_error("Cannot use the TLS certificate " + options.tls_cert_file + ": " + ec.message());
    tls->use_private_key_file(options.tls_key_file, ssl::context::pem, ec);
    if (ec) throw std::runtime_error("Cannot use the TLS key " + options.tls_key_file + ": " + ec.message());
}

void Coordinator::Impl::open() {
    boost::system::error_code ec;
    std::string where = options.listen_host + ":" + std::to_string(options.port);
    tcp::resolver resolver(loop);
    auto results = resolver.resolve(options.listen_host, std::to_string(options.port),
                                    tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || results.empty()) throw std::runtime_error("Cannot listen on " + where + ": " + ec.message());
    tcp::endpoint endpoint = results.begin()->endpoint();
    acceptor.open(endpoint.protocol(), ec);
    if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(false), ec);
    if (!ec) acceptor.bind(endpoint, ec);
    if (ec && options.free_port_if_busy && options.port != 0) {
        ec.clear();
        acceptor.bind(tcp::endpoint(endpoint.address(), 0), ec);
    }
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) throw std::runtime_error("Cannot listen on " + where + ": " + ec.message());
    port = acceptor.local_endpoint().port();
}

void Coordinator::Impl::sweep_later() {
    sweep_timer.expires_after(options.limits.sweep_interval);
    sweep_timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec) return;
        auto now = Clock::now();
        hub.sweep(now);
        limiter.prune(now);
        sweep_later();
    });
}

asio::awaitable<void> Coordinator::Impl::accept_loop() {
    asio::steady_timer pause(loop);
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor.async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            if (ec == asio::error::operation_aborted || !acceptor.is_open()) co_return;
            // Out of file descriptors and the like: let it pass rather than spin.
            pause.expires_after(100ms);
            co_await pause.async_wait(asio::redirect_error(asio::use_awaitable, ec));
            continue;
        }
        tcp::endpoint peer = socket.remote_endpoint(ec);
        if (ec) continue;
        std::string source = source_key(peer.address());
        if (options.local_peers_only && !is_local_address(peer.address().to_string())) {
            log_refusal(source, "Refused a connection from " + peer.address().to_string() +
                                    ": the built-in coordinator answers the local network only");
            socket.close(ec);
            continue;
        }
        std::size_t& open_now = connections[source];
        if (open_now >= options.limits.connections_per_source) {
            log_refusal(source, "Refused a connection from " + source + ": " +
                                    std::to_string(options.limits.connections_per_source) +
                                    " connections from this address are open");
            socket.close(ec);
            continue;
        }
        ++open_now;
        // Counts the connection until the last of its handlers lets go.
        std::shared_ptr<void> slot(nullptr, [this, source](void*) {
            auto it = connections.find(source);
            if (it != connections.end() && --it->second == 0) connections.erase(it);
        });
        // Small messages both ways: no waiting for delayed acknowledgements.
        socket.set_option(tcp::no_delay(true), ec);
        if (tls)
            asio::co_spawn(loop, serve_tls(std::move(socket), peer, std::move(slot)), asio::detached);
        else
            asio::co_spawn(loop, serve(PlainStream(std::move(socket)), peer, std::move(slot)), asio::detached);
    }
}

asio::awaitable<void> Coordinator::Impl::serve_tls(tcp::socket socket, tcp::endpoint peer, std::shared_ptr<void> slot) {
    beast::ssl_stream<beast::tcp_stream> stream(std::move(socket), *tls);
    try {
        beast::get_lowest_layer(stream).expires_after(kHandshakeTimeout);
        co_await stream.async_handshake(ssl::stream_base::server, asio::use_awaitable);
    } catch (const std::exception&) {
        co_return;
    }
    co_await serve(std::move(stream), peer, std::move(slot));
}

bool Coordinator::Impl::trusted_host(const Request& req, const tcp::endpoint& peer) const {
    if (options.host_origins.empty() || !peer.address().is_loopback()) return false;
    std::string_view origin = view(req[http::field::origin]);
    for (const auto& o : options.host_origins)
        if (origin == o) return true;
    return false;
}

bool Coordinator::Impl::own_page(const Request& req) const {
    auto origin = req.find(http::field::origin);
    if (origin == req.end()) return true;  // not a browser page: nothing cross-site to refuse
    std::string expected = std::string(tls ? "https://" : "http://") + std::string(view(req[http::field::host]));
    return view(origin->value()) == expected;
}

namespace {

struct DrainOp {
    PlainStream& stream;
    std::unique_ptr<std::array<char, 16 * 1024>> sink = std::make_unique<std::array<char, 16 * 1024>>();
    std::size_t total = 0;
    bool started = false;

    template <class Self>
    void operator()(Self& self, beast::error_code ec = {}, std::size_t bytes = 0) {
        if (!started) {
            started = true;
            beast::error_code ignored;
            stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream.expires_after(kDrainTime);
        } else {
            total += bytes;
            if (ec || total >= kMaxDrainBytes) {
                // The peer's end, the time limit or enough bytes: nothing more to wait for.
                beast::error_code ignored;
                stream.socket().close(ignored);
                return self.complete({});
            }
        }
        stream.async_read_some(asio::buffer(*sink), std::move(self));
    }
};

template <class Handler>
void async_teardown(beast::role_type, PlainStream& stream, Handler&& handler) {
    asio::async_compose<Handler, void(beast::error_code)>(DrainOp{stream}, handler, stream);
}

// Reads what a peer still sends after we refused it, for a short while, so
// that closing does not reset the connection before it read our answer.
template <class Stream>
asio::awaitable<void> drain(Stream& stream) {
    auto& tcp_stream = beast::get_lowest_layer(stream);
    tcp_stream.expires_after(kDrainTime);
    std::array<char, 16 * 1024> sink;
    std::size_t total = 0;
    boost::system::error_code ec;
    while (total < kMaxDrainBytes) {
        total += co_await tcp_stream.async_read_some(asio::buffer(sink), asio::redirect_error(asio::use_awaitable, ec));
        if (ec) break;
    }
}

// Holds a request body's bytes against its source's budget while it is read.
class BodyBytes {
public:
    BodyBytes(std::unordered_map<std::string, std::size_t>& table, std::string source, std::size_t bytes)
        : table_(table), source_(std::move(source)), bytes_(bytes) {
        table_[source_] += bytes_;
    }
    BodyBytes(const BodyBytes&) = delete;
    BodyBytes& operator=(const BodyBytes&) = delete;
    ~BodyBytes() {
        auto it = table_.find(source_);
        if (it != table_.end() && (it->second -= bytes_) == 0) table_.erase(it);
    }

private:
    std::unordered_map<std::string, std::size_t>& table_;
    std::string source_;
    std::size_t bytes_;
};

}  // namespace

template <class Stream>
asio::awaitable<void> Coordinator::Impl::serve(Stream stream, tcp::endpoint peer, std::shared_ptr<void> slot) {
    std::string source = source_key(peer.address());
    beast::flat_buffer buffer;
    bool first = true;
    try {
        for (;;) {
            http::request_parser<http::string_body> parser;
            parser.header_limit(kMaxHeaderBytes);
            parser.body_limit(options.limits.post_body_bytes);
            // A keep-alive connection waits a little for its next request, not for ever.
            beast::get_lowest_layer(stream).expires_after(first ? std::chrono::milliseconds(kHttpTimeout)
                                                                : options.limits.http_idle);
            first = false;
            boost::system::error_code ec;
            co_await http::async_read_header(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
            std::optional<Response> early;
            std::optional<BodyBytes> held;
            if (!ec && !parser.is_done()) {
                // A body follows: string bodies reserve their whole declared
                // length at once, so what one source may have in flight is bounded.
                std::size_t bytes = std::min<std::size_t>(parser.content_length().value_or(options.limits.post_body_bytes),
                                                          options.limits.post_body_bytes);
                auto in_flight = bodies.find(source);
                if ((in_flight == bodies.end() ? 0 : in_flight->second) + bytes > options.limits.body_bytes_per_source) {
                    Request dummy;
                    early = reply(dummy, http::status::service_unavailable, kPlainText, kBusyText);
                } else {
                    held.emplace(bodies, source, bytes);
                    co_await http::async_read(stream, buffer, parser, asio::redirect_error(asio::use_awaitable, ec));
                }
            }
            if (ec == http::error::body_limit || ec == http::error::header_limit) {
                Request dummy;
                early = reply(dummy, http::status::payload_too_large, kPlainText, kTooLargeText);
            } else if (ec) {
                break;
            }
            if (early) {
                early->keep_alive(false);
                co_await http::async_write(stream, *early, asio::use_awaitable);
                co_await drain(stream);
                break;
            }
            Request req = parser.release();
            std::string_view target = view(req.target());
            std::string_view path = target.substr(0, target.find('?'));
            if (websocket::is_upgrade(req) && path == kWsPath) {
                std::string id(query_value(target, "instanceId"));
                std::string_view role = query_value(target, "role");
                bool as_host = role == "host";
                bool trusted = as_host && trusted_host(req, peer);
                std::optional<Response> refusal;
                if (!valid_instance_id(id) || (role != "host" && role != "client")) {
                    refusal = reply(req, http::status::bad_request, kPlainText, kBadRequestText);
                } else if (!options.host_origins.empty() && (as_host ? !trusted : !own_page(req))) {
                    // The built-in's hosts are its main window; its clients come from its own page.
                    log_refusal(source, std::string(as_host ? "Host" : "Client") + " refused for instance " + id + " (" +
                                            source + "): the request's origin is not " +
                                            (as_host ? "the main window's" : "the remote page's"));
                    refusal = reply(req, http::status::forbidden, kPlainText, kForbiddenText);
                } else if (!as_host && limiter.banned(source, Clock::now())) {
                    // A host is let in to prove its secret; the hello decides.
                    refusal = reply(req, http::status::too_many_requests, kPlainText, kTooManyText);
                }
                if (refusal) {
                    refusal->keep_alive(false);
                    co_await http::async_write(stream, *refusal, asio::use_awaitable);
                    break;
                }
                beast::get_lowest_layer(stream).expires_never();
                auto session = std::make_shared<Session<Stream>>(*this, websocket::stream<Stream>(std::move(stream)),
                                                                 as_host ? Role::host : Role::client, std::move(id),
                                                                 source, trusted);
                co_await session->run(std::move(req));
                co_return;
            }
            // (g++ 12 mishandles co_await inside a conditional expression.)
            Response res;
            if (path == kStatePath)
                res = co_await post_state(req, source, trusted_host(req, peer));
            else
                res = answer(req, source);
            co_await http::async_write(stream, res, asio::use_awaitable);
            if (!res.keep_alive()) break;
        }
    } catch (const std::exception&) {
        // The peer went away or sent something unreadable: drop the connection.
    }
    beast::error_code ignored;
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
}

Response Coordinator::Impl::answer(const Request& req, const std::string& source) {
    std::string_view target = view(req.target());
    std::string_view path = target.substr(0, target.find('?'));
    if (req.method() != http::verb::get && req.method() != http::verb::head)
        return reply(req, http::status::method_not_allowed, kPlainText, kMethodText);
    if (path == kPageDir) {
        // The fragment with the pairing secret stays with the browser across the redirect.
        auto res = reply(req, http::status::moved_permanently, kPlainText, "");
        res.set(http::field::location, std::string(kPagePath));
        return res;
    }
    std::optional<PageFile> file;
    if (path == kPagePath) {
        if (options.pages) file = options.pages(kPageFileName);
        if (!file) return reply(req, http::status::not_found, kPlainText, kNoPageText);
    } else if (path.substr(0, kAssetsPrefix.size()) == kAssetsPrefix && options.pages) {
        file = options.pages(path.substr(1));
    }
    if (!file) return reply(req, http::status::not_found, kPlainText, kNotFoundText);
    auto res = reply(req, http::status::ok, file->mime,
                     req.method() == http::verb::head ? std::string() : std::string(file->body));
    res.set(http::field::cache_control, "no-store");
    if (req.method() == http::verb::head) res.content_length(file->body.size());
    return res;
}

asio::awaitable<Response> Coordinator::Impl::post_state(const Request& req, const std::string& source, bool trusted) {
    auto with_cors = [&](Response res) {
        allow_any_origin(res);
        return res;
    };
    if (req.method() == http::verb::options) co_return with_cors(reply(req, http::status::no_content, kPlainText, ""));
    if (req.method() != http::verb::post)
        co_return with_cors(reply(req, http::status::method_not_allowed, kPlainText, kMethodText));
    if (!options.host_origins.empty() && !trusted) {
        // The built-in takes states from its main window only.
        log_refusal(source, "State post refused (" + source + "): the request's origin is not the main window's");
        co_return with_cors(reply(req, http::status::forbidden, kPlainText, kForbiddenText));
    }
    std::string secret = bearer_token(req);
    std::optional<std::pair<std::string, std::optional<PreparedState>>> post;
    if (auto parsed = parse_state_post(req.body())) {
        std::optional<PreparedState> state;
        if (parsed->state) state = prepare_state(*parsed->state);
        post.emplace(std::move(parsed->instance_id), std::move(state));
    }
    // A refused source's host still gets its state in with its own secret.
    if (!trusted && limiter.banned(source, Clock::now()) && !(post && hub.knows_host(post->first, secret)))
        co_return with_cors(reply(req, http::status::too_many_requests, kPlainText, kTooManyText));
    if (!post) co_return with_cors(reply(req, http::status::bad_request, kPlainText, kBadPostText));
    if (!hub.post_state(post->first, secret, std::move(post->second))) {
        if (!trusted) failed(source);
        co_return with_cors(reply(req, http::status::unauthorized, kPlainText, kUnauthorizedText));
    }
    co_return with_cors(reply(req, http::status::no_content, kPlainText, ""));
}

void Coordinator::Impl::shut_down() {
    boost::system::error_code ec;
    acceptor.close(ec);
    sweep_timer.cancel();
    hub.close_all();
    stop_timer.expires_after(kGoingAwayGrace);
    stop_timer.async_wait([this](const boost::system::error_code&) { loop.stop(); });
}

void Coordinator::Impl::stop_from_any_thread() {
    if (!stopping.exchange(true)) asio::post(loop, [this] { shut_down(); });
    if (thread.joinable() && thread.get_id() != std::this_thread::get_id()) thread.join();
}

Coordinator::Coordinator(CoordinatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))), port_(impl_->port), tls_(impl_->tls.has_value()) {}

Coordinator::~Coordinator() { stop(); }

uint16_t Coordinator::port() const { return port_; }
bool Coordinator::tls() const { return tls_; }

void Coordinator::start() {
    impl_->thread = std::thread([impl = impl_.get()] { impl->loop.run(); });
}

void Coordinator::run_until_signal() {
    {
        asio::signal_set signals(impl_->loop, SIGINT, SIGTERM);
        signals.async_wait([this](const boost::system::error_code& ec, int) {
            if (!ec && !impl_->stopping.exchange(true)) impl_->shut_down();
        });
        impl_->loop.run();
    }
    impl_.reset();  // the sockets close with their sessions
}

void Coordinator::stop() {
    if (!impl_) return;
    impl_->stop_from_any_thread();
    // A client waits for the server to end the TCP connection after the close
    // handshake: the sessions go, and their sockets with them.
    impl_.reset();
}

}  // namespace orb::remote
