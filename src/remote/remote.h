// The remote coordinator: main windows connect as hosts of their instance,
// phones and tablets as clients; the coordinator relays each host's latest
// dashboard state to its paired clients and their button presses back to the
// host, takes the state post, and serves the remote page. One io_context, one
// thread; TLS when a certificate is given. The protocol is in
// docs/remote-protocol.md.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orb::remote {

inline constexpr uint16_t kDefaultPort = 9100;
inline constexpr const char* kDefaultListenHost = "0.0.0.0";

// A file of the remote page, compiled into the executable.
struct PageFile {
    std::string_view mime;
    std::string_view body;
};
// `path` without the leading slash: "remote.html", "assets/remote-1a2b.js".
using PageLookup = std::function<std::optional<PageFile>(std::string_view path)>;

// A line for the log, never holding a secret.
using LogSink = std::function<void(std::string_view line)>;

// What one coordinator gives anybody. A "source" is an IPv4 address or an
// IPv6 /64 (remote/guard.h); behind a reverse proxy every connection is the
// proxy's, so the per-source limits then count everybody together.
struct Limits {
    std::chrono::milliseconds hello_timeout{5000};
    std::chrono::milliseconds ping_interval{15000};  // idle sockets are pinged; two missed pings close them
    std::chrono::milliseconds failure_window{60000};
    std::chrono::milliseconds ban_time{60000};
    std::chrono::milliseconds sweep_interval{5000};  // how often the time limits below are applied
    // An instance that served a phone, with nobody connected, is forgotten after
    // this (its host secret kept until then, so nobody takes it over between shows).
    std::chrono::milliseconds instance_idle{std::chrono::hours(24)};
    // An instance no phone ever joined is released this long after its host left.
    std::chrono::milliseconds unused_claim_grace{std::chrono::minutes(2)};
    // The last state of an instance whose host left is kept this long at most.
    std::chrono::milliseconds offline_state_keep{std::chrono::minutes(30)};
    std::chrono::milliseconds http_idle{10000};  // a keep-alive connection waiting for its next request
    int max_failures = 10;                       // per source within failure_window
    std::size_t client_frame_bytes = 4096;
    std::size_t host_frame_bytes = 1 << 20;
    std::size_t post_body_bytes = 1 << 20;
    // All instances' kept states together; over it the oldest go first, those
    // of offline hosts before those of online ones.
    std::size_t state_bytes = std::size_t(128) << 20;
    std::size_t body_bytes_per_source = std::size_t(4) << 20;  // request bodies in flight from one source
    int max_bad_messages = 100;  // in a row, then the socket is closed
    int presses_per_second = 20;
    std::size_t max_instances = 10000;
    std::size_t instances_per_source = 20;  // claimed by hosts from one source
    std::size_t max_clients_per_instance = 200;
    std::size_t connections_per_source = 256;  // open TCP connections, HTTP and websocket alike
};

struct CoordinatorOptions {
    std::string listen_host = kDefaultListenHost;
    uint16_t port = kDefaultPort;    // 0: any free port
    bool free_port_if_busy = false;  // take any free port when `port` is taken
    std::string tls_cert_file;       // PEM; both or neither
    std::string tls_key_file;
    bool local_peers_only = false;  // accept only loopback, private and link-local sources
    // When set (the built-in coordinator): the host role only from loopback with
    // one of these Origin headers (the main window's own), and the client role
    // only from the coordinator's own remote page (its Origin is this server).
    // Both refusals come before any hello, so a web page in a local browser
    // can neither guess nor get an address refused.
    std::vector<std::string> host_origins;
    PageLookup pages;               // absent: the page answers 404
    LogSink log;
    Limits limits;
};

class Coordinator {
public:
    // Opens the listener (and loads the certificate); throws std::runtime_error
    // with a readable text when it cannot.
    explicit Coordinator(CoordinatorOptions options);
    ~Coordinator();  // stops and joins
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    uint16_t port() const;
    bool tls() const;

    // Runs on a thread of its own until stop().
    void start();
    // Runs on the calling thread until SIGINT or SIGTERM; then closes every
    // connection.
    void run_until_signal();
    // After start(), from another thread: closes the listener and every
    // connection ("going away", then the sockets) and joins the thread.
    void stop();

    class Impl;  // internal to the remote module

private:
    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    bool tls_ = false;
};

// `orbelune-design coordinator [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE] [--behind-proxy]`:
// fills `options` from the words after "coordinator", or answers the error text.
std::optional<std::string> parse_coordinator_args(const std::vector<std::string>& args, CoordinatorOptions& options);

// The coordinator mode: prints the addresses it listens on, runs until
// SIGINT or SIGTERM. Answers the exit code.
int run_coordinator_mode(CoordinatorOptions options);

// Whether a peer may use the built-in coordinator: loopback, private
// (10/8, 172.16/12, 192.168/16, fc00::/7) and link-local (169.254/16, fe80::/10).
bool is_local_address(std::string_view address);

// The machine's non-loopback IPv4 addresses that are up, in interface order
// (public ones too: the shipped coordinator shows them all).
std::vector<std::string> local_ipv4_addresses();

// The built-in coordinator of the program: started and stopped by the main
// window's remote switch, listening on every address but answering local
// peers only. Thread-safe.
class LocalCoordinator {
public:
    struct Addresses {
        std::string ws_base;    // "ws://127.0.0.1:9100"
        std::string http_base;  // "http://127.0.0.1:9100"
        std::vector<std::string> page_bases;  // one per local-network address, loopback when there is none
    };
    LocalCoordinator(PageLookup pages, LogSink log, uint16_t port = kDefaultPort);
    ~LocalCoordinator();

    // The Origin headers of the main window's pages (the desktop's scheme,
    // browser mode's address), told by the front end; taken at the next start.
    void set_host_origins(std::vector<std::string> origins);

    // Starts it unless it runs; answers its addresses or throws std::runtime_error.
    Addresses start();
    void stop();
    bool running() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace orb::remote
