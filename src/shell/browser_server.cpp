/*
 * Serves the UI pages and a WebSocket bridge to the core from one io_context, run by a single
 * thread. Server accepts connections, checks origin and token, then answers with a page or turns
 * the connection into a BridgeSession. The session passes each request to the core, whose answer
 * is posted back to the loop and queued for writing; core events take the same way to the
 * connected windows. Sessions, queues and flags are touched on the loop thread only, so they need
 * no lock, and code on other threads has to post.
 */
#include "shell/browser_server.h"

#include <sys/random.h>

#include <iostream>
#include <memory>
#include <set>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "bridge/request_text.h"
#include "logging/logger.h"
#include "net/http_text.h"
#include "shell/ui_files.h"
#include "shell/window_queue.h"

namespace orb::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using net::cookie_value;
using net::query_value;
using net::same_secret;
using tcp = asio::ip::tcp;
using bridge::Json;

namespace {

// 64 << 20 is 67,108,864 bytes. A longer message makes the read fail, which ends that window's
// session.
constexpr size_t kMaxMessageBytes = 64u << 20;   // a project text with long DMX recordings fits
constexpr const char* kBridgePath = "/bridge";
// The pages of browser mode draw their dialogs and open their windows themselves.
constexpr const char* kPageAnswersText = "is answered by the page in browser mode.";

// Turns 24 random bytes into 48 hex digits, which need no escaping in a URL or a cookie.
std::string random_token() {
    unsigned char bytes[24];
    size_t got = 0;
    while (got < sizeof bytes) {
        // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
        // goes on from bytes + got until the array is full.
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error("no random bytes for the access token");
        }
        got += static_cast<size_t>(n);
    }
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first: the byte 0xAF gives 10 and 15, written as "af".
        out.push_back(hex[b >> 4]);
        out.push_back(hex[b & 15]);
    }
    return out;
}

class Server;

// One connected window.
class BridgeSession : public std::enable_shared_from_this<BridgeSession> {
public:
    BridgeSession(Server& server, websocket::stream<beast::tcp_stream> ws) : server_(server), ws_(std::move(ws)) {}

    asio::awaitable<void> run(http::request<http::string_body> upgrade);

    // Main thread only.
    void send(std::string text, bool is_answer);

private:
    void handle(const std::string& text);
    void write_next();

    Server& server_;
    websocket::stream<beast::tcp_stream> ws_;
    // The front entry is the text being written; it has to stay there until its write completes.
    WindowQueue queue_;
    // True while a write is under way. A WebSocket stream allows one async_write at a time, so
    // send() only queues then.
    bool writing_ = false;
    // Set when reading ends or a write fails. Answers can still arrive after that, and send()
    // drops them.
    bool closed_ = false;
};

class Server {
public:
    Server(app::Core& core, asio::io_context& loop) : core_(core), loop_(loop), token_(random_token()) {}

    app::Core& core() { return core_; }
    asio::io_context& loop() { return loop_; }
    const std::string& token() const { return token_; }
    uint16_t port() const { return port_; }

    void open(uint16_t port);
    asio::awaitable<void> accept_loop();

    // The set shares ownership of a session from its finished handshake until run() ends.
    void add(const std::shared_ptr<BridgeSession>& s) { sessions_.insert(s); }
    void remove(const std::shared_ptr<BridgeSession>& s) { sessions_.erase(s); }

    // Any thread: hands the event to every window on the main thread.
    void broadcast(const std::string& name, const std::string& payload) {
        // The payload is already JSON text and goes in as it is, while the name is dumped to get
        // its quotes and escapes. Name "a" with payload {"x":1} becomes
        // {"event":"a","payload":{"x":1}}.
        std::string text = R"({"event":)" + Json(name).dump() + R"(,"payload":)" + payload + "}";
        asio::post(loop_, [this, text = std::move(text)] {
            for (const auto& s : sessions_) s->send(text, false);
        });
    }

private:
    asio::awaitable<void> serve(tcp::socket socket);
    bool allowed_origin(std::string_view origin) const;
    bool has_token(const http::request<http::string_body>& req) const;
    // Browsers do not separate cookies by port, so the port is in the name; otherwise two
    // instances on this machine would overwrite each other's token.
    std::string cookie_name() const { return "orbelune_token_" + std::to_string(port_); }

    app::Core& core_;
    asio::io_context& loop_;
    std::string token_;
    uint16_t port_ = 0;
    std::unique_ptr<tcp::acceptor> acceptor_;
    std::set<std::shared_ptr<BridgeSession>> sessions_;
};

// Tries the wanted port first and falls back to a free one. If port 0 was asked for, or the
// fallback fails too, it throws and the caller gives up.
void Server::open(uint16_t port) {
    auto address = asio::ip::make_address("127.0.0.1");
    acceptor_ = std::make_unique<tcp::acceptor>(loop_);
    tcp::endpoint endpoint(address, port);
    acceptor_->open(endpoint.protocol());
    // Must be set before bind: it lets a restarted process take the port while old connections are
    // still in TIME_WAIT.
    acceptor_->set_option(asio::socket_base::reuse_address(true));
    boost::system::error_code ec;
    acceptor_->bind(endpoint, ec);
    if (ec && port != 0) {
        std::cerr << "Port " << port << " is busy (" << ec.message() << "); using a free port instead.\n";
        acceptor_->bind(tcp::endpoint(address, 0));
    } else if (ec) {
        throw boost::system::system_error(ec);
    }
    acceptor_->listen();
    // The system may have chosen the port, so it is read back. The origin check, the cookie name
    // and the printed URL depend on it, so open() has to come before them.
    port_ = acceptor_->local_endpoint().port();
}

bool Server::allowed_origin(std::string_view origin) const {
    if (origin.empty()) return true;  // not sent by a browser page: nothing cross-site to refuse
    std::string port = std::to_string(port_);
    return origin == "http://127.0.0.1:" + port || origin == "http://localhost:" + port;
}

// The first page load carries the token in its URL; later requests can prove themselves with the
// cookie that serve() sets.
bool Server::has_token(const http::request<http::string_body>& req) const {
    std::string_view target(req.target().data(), req.target().size());
    if (same_secret(query_value(target, "token"), token_)) return true;
    auto cookies = req[http::field::cookie];
    return same_secret(cookie_value(std::string_view(cookies.data(), cookies.size()), cookie_name()), token_);
}

asio::awaitable<void> Server::accept_loop() {
    for (;;) {
        boost::system::error_code ec;
        tcp::socket socket = co_await acceptor_->async_accept(asio::redirect_error(asio::use_awaitable, ec));
        if (ec) {
            // An aborted accept means the acceptor was closed. Other errors concern a single
            // connection attempt, so the loop goes on.
            if (ec == asio::error::operation_aborted) co_return;
            continue;
        }
        // Answers and events are small and awaited: without no-delay an answer
        // that follows an event waits for the client's delayed acknowledgement.
        socket.set_option(tcp::no_delay(true), ec);
        // Each connection gets its own coroutine, so a slow client does not keep others from being
        // accepted.
        asio::co_spawn(loop_, serve(std::move(socket)), asio::detached);
    }
}

asio::awaitable<void> Server::serve(tcp::socket socket) {
    beast::tcp_stream stream(std::move(socket));
    // Lives outside the loop because a read may take in bytes of the next request on a kept-alive
    // connection; they must not be lost.
    beast::flat_buffer buffer;
    try {
        for (;;) {
            // A parser handles a single message, so each request needs a new one.
            http::request_parser<http::string_body> parser;
            parser.body_limit(1 << 20);
            // The deadline covers reading the request and writing its reply, and is renewed on
            // each pass. An idle connection therefore ends after 60 seconds, through the exception
            // handler.
            stream.expires_after(std::chrono::seconds(60));
            co_await http::async_read(stream, buffer, parser, asio::use_awaitable);
            auto req = parser.release();
            std::string_view target(req.target().data(), req.target().size());
            // "/a.html?token=x" has its '?' at 7, giving "/a.html". Without a '?', find returns
            // npos and substr takes the whole target.
            std::string_view path = target.substr(0, target.find('?'));
            auto origin = req[http::field::origin];

            auto reply = [&](http::status status, std::string_view mime, std::string body) {
                http::response<http::string_body> res{status, req.version()};
                res.set(http::field::server, "orbelune-design");
                res.set(http::field::content_type, beast::string_view(mime.data(), mime.size()));
                res.set(http::field::cache_control, "no-store");
                res.set("X-Content-Type-Options", "nosniff");
                res.keep_alive(req.keep_alive());
                res.body() = std::move(body);
                // Has to follow the body, since it derives Content-Length from it.
                res.prepare_payload();
                return res;
            };

            // Stands before the upgrade branch, so a WebSocket connection has to pass the same two
            // checks as a page.
            if (!allowed_origin(std::string_view(origin.data(), origin.size())) || !has_token(req)) {
                auto res = reply(http::status::forbidden, "text/plain; charset=utf-8", "Forbidden\n");
                res.keep_alive(false);
                co_await http::async_write(stream, res, asio::use_awaitable);
                break;
            }

            if (path == kBridgePath && websocket::is_upgrade(req)) {
                // The WebSocket layer brings its own timeouts; the 60 second deadline left running
                // would cut off a healthy window.
                stream.expires_never();
                websocket::stream<beast::tcp_stream> ws(std::move(stream));
                auto session = std::make_shared<BridgeSession>(*this, std::move(ws));
                co_await session->run(std::move(req));
                // The stream now belongs to the session, so the shutdown at the end must not run
                // on it.
                co_return;
            }

            if (req.method() != http::verb::get && req.method() != http::verb::head) {
                auto res = reply(http::status::method_not_allowed, "text/plain; charset=utf-8", "Method not allowed\n");
                co_await http::async_write(stream, res, asio::use_awaitable);
                continue;
            }
            const UiFile* file = find_ui_file(path);
            if (!file) {
                auto res = reply(http::status::not_found, "text/plain; charset=utf-8", "Not found\n");
                co_await http::async_write(stream, res, asio::use_awaitable);
                continue;
            }
            auto res = reply(http::status::ok, file->mime,
                             req.method() == http::verb::head ? std::string() : std::string(file->body));
            // The cookie is set only when the token came in the URL. After that, page files and
            // the bridge upgrade pass has_token() without repeating it.
            if (same_secret(query_value(target, "token"), token_))
                res.set(http::field::set_cookie,
                        cookie_name() + "=" + token_ + "; Path=/; HttpOnly; SameSite=Strict");
            co_await http::async_write(stream, res, asio::use_awaitable);
            if (!res.keep_alive()) break;
        }
    } catch (const std::exception&) {
        // The peer went away or sent something unreadable: drop the connection.
    }
    // Tells the peer that nothing more will come. It may already be gone, so an error is of no
    // interest.
    beast::error_code ignored;
    stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

asio::awaitable<void> BridgeSession::run(http::request<http::string_body> upgrade) {
    // Keeps the session alive while the coroutine is suspended, also after it has left the
    // server's set.
    auto self = shared_from_this();
    try {
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws_.read_message_max(kMaxMessageBytes);
        co_await ws_.async_accept(upgrade, asio::use_awaitable);
        // Joins only after the handshake, because an event written before it would fail.
        server_.add(self);
        ORB_LOG_INFO(logging::kTargetShell, "Bridge client connected");
        beast::flat_buffer buffer;
        for (;;) {
            // async_read appends to the buffer, so the previous message has to be removed first.
            buffer.clear();
            co_await ws_.async_read(buffer, asio::use_awaitable);
            if (!ws_.got_text()) continue;
            handle(beast::buffers_to_string(buffer.data()));
        }
    } catch (const std::exception&) {
    }
    // Reached on a normal close as well as on an error, since both end the read with an exception.
    // From here on, late answers are dropped.
    closed_ = true;
    server_.remove(self);
    ORB_LOG_INFO(logging::kTargetShell, "Bridge client disconnected");
}

void BridgeSession::handle(const std::string& text) {
    auto parsed = bridge::parse_request_text(text);
    if (!parsed || !parsed->is_object()) {
        // Without a readable object there is no id to echo, so it is null. Invalid JSON returns
        // the parser's error, while valid JSON such as [1] gets the fixed text.
        send(Json{{"id", nullptr}, {"err", parsed ? "Malformed request: expected a JSON object." : parsed.error()}}.dump(),
             true);
        return;
    }
    Json& request = parsed.value();
    // The id is echoed unchanged in the answer, so the page can match the two; it may be any JSON
    // value.
    Json id = request.contains("id") ? request["id"] : Json(nullptr);
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        send(Json{{"id", id}, {"err", "Malformed request: 'cmd' must be a string."}}.dump(), true);
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json::object();
    // A weak pointer, so a long command does not keep a closed window's session alive.
    std::weak_ptr<BridgeSession> weak = shared_from_this();
    asio::io_context& loop = server_.loop();
    auto done = [weak, id, &loop](bridge::Answer answer) {
        // With the replace handler, invalid UTF-8 in an answer becomes a replacement character;
        // the default would throw on the thread that answers.
        std::string out = answer.to_wire(&id).dump(-1, ' ', false, bridge::AnswerJson::error_handler_t::replace);
        // The core may answer on one of its runtime threads, but send() belongs to the loop
        // thread.
        asio::post(loop, [weak, out = std::move(out)]() mutable {
            if (auto s = weak.lock()) s->send(std::move(out), true);
        });
    };
    server_.core().call(cmd->get<std::string>(), args, done);
}

void BridgeSession::send(std::string text, bool is_answer) {
    if (closed_) return;
    if (is_answer) {
        queue_.push_answer(std::move(text));
    } else if (queue_.push_event(std::move(text)) == WindowQueue::Pushed::dropped_first) {
        ORB_LOG_WARN(logging::kTargetShell, "A window is not reading its events; dropping events for it");
        return;
    }
    if (!writing_) write_next();
}

void BridgeSession::write_next() {
    // Ends the chain of writes and clears the flag, so the next send() starts a new one.
    if (queue_.empty() || closed_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    ws_.text(true);
    auto self = shared_from_this();
    // asio::buffer only points at the text, so the entry is popped in the completion handler and
    // not before.
    const std::string& text = queue_.front().text;
    ws_.async_write(asio::buffer(text.data(), text.size()), [self](beast::error_code ec, size_t) {
        self->queue_.pop_front();
        // After a failed write the waiting texts are useless. The session stays in the server's
        // set until run() sees its read fail.
        if (ec) {
            self->closed_ = true;
            self->writing_ = false;
            self->queue_.clear();
            return;
        }
        self->write_next();
    });
}

}  // namespace

int run_browser_server(app::Core& core, const ServeOptions& options) {
    asio::io_context loop(1);
    Server server(core, loop);
    try {
        server.open(options.port);
    } catch (const std::exception& e) {
        std::cerr << "Cannot listen on 127.0.0.1:" << options.port << ": " << e.what() << "\n";
        return 1;
    }
    core.lacks_window_facilities(kPageAnswersText);
    std::string port = std::to_string(server.port());
    // Needs the port actually bound, so it comes after open(). The two spellings are the ones
    // allowed_origin() accepts.
    core.set_main_window_origins({"http://127.0.0.1:" + port, "http://localhost:" + port});
    int sink = core.events().add_sink(
        [&server](const std::string& name, const std::string& payload) { server.broadcast(name, payload); });
    core.setup();

    asio::signal_set signals(loop, SIGINT, SIGTERM);
    // Stopping the loop makes run() below return without waiting for open connections.
    signals.async_wait([&](const boost::system::error_code&, int) { loop.stop(); });
    asio::co_spawn(loop, server.accept_loop(), asio::detached);

    ORB_LOG_INFO(logging::kTargetShell, "Browser mode listening on 127.0.0.1:" + std::to_string(server.port()));
    // endl flushes, so a program reading this through a pipe gets the URL at once. The socket
    // already listens, so an early connection waits until the loop runs.
    std::cout << "http://127.0.0.1:" << server.port() << "/?token=" << server.token() << std::endl;

    loop.run();
    // The sink refers to the local server, so it has to go before this function returns.
    core.events().remove_sink(sink);
    core.shutdown();
    return 0;
}

}  // namespace orb::shell
