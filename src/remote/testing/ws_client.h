// A plain Beast websocket client (ws or wss) and a one-shot HTTP request for
// the coordinator's tests and benchmark. Blocking, with a time limit on every read.
#pragma once

#include <utility>

#include <chrono>
#include <optional>
#include <string>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

namespace orb::remote::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// What the next connections look like from the coordinator's side: the
// loopback address they come from (any of 127/8) and the Origin header a
// browser would send. Set it for a scope with From::With.
struct From {
    std::string source;  // empty: the system's choice (127.0.0.1)
    std::string origin;  // empty: no Origin header, as a program sends
    struct With;
    static From& current() {
        static From p;
        return p;
    }
};
struct From::With {
    explicit With(From p) : old(current()) { current() = std::move(p); }
    ~With() { current() = old; }
    From old;
};

// Connects `socket` to 127.0.0.1:port from From::current().source.
template <class Socket>
void connect_from(Socket& socket, uint16_t port) {
    tcp::endpoint to(asio::ip::make_address("127.0.0.1"), port);
    socket.open(tcp::v4());
    if (!From::current().source.empty()) socket.bind(tcp::endpoint(asio::ip::make_address(From::current().source), 0));
    socket.connect(to);
}

template <class Next>
class BasicWsClient {
public:
    // Connects and upgrades; `refused_status` holds the HTTP status when the upgrade is declined.
    template <class... StreamArgs>
    BasicWsClient(uint16_t port, const std::string& target, StreamArgs&... args) : ws_(io_, args...) {
        connect_from(beast::get_lowest_layer(ws_).socket(), port);
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        if (!From::current().origin.empty())
            ws_.set_option(websocket::stream_base::decorator(
                [origin = From::current().origin](websocket::request_type& req) { req.set(http::field::origin, origin); }));
        if constexpr (!std::is_same_v<Next, beast::tcp_stream>) ws_.next_layer().handshake(asio::ssl::stream_base::client);
        // The asynchronous handshake keeps the answer of a declined upgrade; the blocking one does not.
        websocket::response_type res;
        beast::error_code ec;
        ws_.async_handshake(res, "127.0.0.1:" + std::to_string(port), target, [&](beast::error_code e) { ec = e; });
        io_.run();
        if (ec) refused_status = res.result_int();
        ws_.text(true);
    }
    ~BasicWsClient() {
        beast::error_code ec;
        beast::get_lowest_layer(ws_).socket().close(ec);
    }

    bool open() const { return !refused_status && !closed_; }
    void send(const std::string& text) {
        beast::error_code ec;
        ws_.text(true);
        ws_.write(asio::buffer(text), ec);
    }
    void send_binary(const std::string& bytes) {
        beast::error_code ec;
        ws_.binary(true);
        ws_.write(asio::buffer(bytes), ec);
        ws_.text(true);
    }

    // The next text, or nothing when the connection closed (close_code() says
    // how) or `limit` passed (timed_out(); the client is unusable then).
    std::optional<std::string> next(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        if (closed_) return std::nullopt;
        beast::flat_buffer buffer;
        bool done = false;
        beast::error_code ec;
        ws_.async_read(buffer, [&](beast::error_code e, std::size_t) {
            ec = e;
            done = true;
        });
        io_.restart();
        io_.run_for(limit);
        if (!done) {
            timed_out_ = true;
            beast::error_code ignored;
            beast::get_lowest_layer(ws_).socket().close(ignored);
            io_.restart();
            io_.run();
        }
        if (!done || ec) {
            closed_ = true;
            if (ec == websocket::error::closed) close_code_ = ws_.reason().code;
            return std::nullopt;
        }
        return beast::buffers_to_string(buffer.data());
    }
    // Reads until the connection closes; answers the close code (0 without one).
    uint16_t close_code(std::chrono::milliseconds limit = std::chrono::seconds(3)) {
        while (next(limit)) {
        }
        return close_code_;
    }
    bool timed_out() const { return timed_out_; }

    std::optional<unsigned> refused_status;

private:
    asio::io_context io_;
    websocket::stream<Next> ws_;
    bool closed_ = false, timed_out_ = false;
    uint16_t close_code_ = 0;
};

using WsClient = BasicWsClient<beast::tcp_stream>;
using WssClient = BasicWsClient<beast::ssl_stream<beast::tcp_stream>>;

struct HttpAnswer {
    unsigned status = 0;
    std::string body;
    http::response<http::string_body> response;
};

inline HttpAnswer http_request(uint16_t port, http::verb method, const std::string& target, const std::string& body = {},
                               const std::vector<std::pair<std::string, std::string>>& headers = {}) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    connect_from(stream.socket(), port);
    http::request<http::string_body> req{method, target, 11};
    req.set(http::field::host, "127.0.0.1");
    if (!From::current().origin.empty()) req.set(http::field::origin, From::current().origin);
    for (const auto& [k, v] : headers) req.set(k, v);
    req.body() = body;
    req.prepare_payload();
    http::write(stream, req);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64u << 20);
    if (method == http::verb::head) parser.skip(true);
    http::read(stream, buffer, parser);
    HttpAnswer a;
    a.response = parser.release();
    a.status = a.response.result_int();
    a.body = a.response.body();
    return a;
}

// Sends only the header of a POST announcing `length` bytes of body; answers the status.
inline unsigned http_declared_length(uint16_t port, const std::string& target, std::size_t length) {
    asio::io_context io;
    beast::tcp_stream stream(io);
    connect_from(stream.socket(), port);
    http::request<http::string_body> req{http::verb::post, target, 11};
    req.set(http::field::host, "127.0.0.1");
    req.content_length(length);
    http::request_serializer<http::string_body> serializer(req);
    http::write_header(stream, serializer);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(stream, buffer, res);
    return res.result_int();
}

}  // namespace orb::remote::testing
