// `orbelune-design coordinator`: its options and its run.
#include <ctime>
#include <iostream>
#include <stdexcept>

#include "remote/remote.h"

namespace orb::remote {

namespace {

// Turns the words after "coordinator" into options and runs a coordinator on the calling thread
// until a signal ends it. Parsing answers an error text or nothing, and writes into the caller's
// options as it goes, so these may be partly changed when an error comes back. The run prints the
// reachable addresses from the port actually bound, and turns exceptions into exit code 1.
constexpr const char* kListenFormatText = "--listen takes HOST:PORT, for example 0.0.0.0:9100 or [::]:9100.";
constexpr const char* kTlsPairText = "--tls-cert and --tls-key go together.";

std::string timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

bool parse_listen(const std::string& value, CoordinatorOptions& options) {
    // The last colon splits host from port, since an IPv6 host has colons itself: "[::]:9100"
    // gives "[::]" and "9100", and the brackets are then stripped to "::".
    auto colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return false;
    std::string host = value.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    }
    std::string port = value.substr(colon + 1);
    // Five digits at most keeps std::stoul from throwing; "99999" gets past here and is refused by
    // the range check. 0 is accepted and means any free port.
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long n = std::stoul(port);
    if (n > 65535) return false;
    options.listen_host = host;
    options.port = static_cast<uint16_t>(n);
    return true;
}

}  // namespace

std::optional<std::string> parse_coordinator_args(const std::vector<std::string>& args, CoordinatorOptions& options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        bool has_value = i + 1 < args.size();
        if (a == "--listen") {
            // has_value is tested first, so args[++i] stays in range; the increment also consumes
            // the value.
            if (!has_value || !parse_listen(args[++i], options)) return kListenFormatText;
        } else if (a == "--behind-proxy") {
            // Every connection is the proxy's: limits per source would be limits
            // for everybody, so they are the whole coordinator's, and the proxy
            // limits each client.
            Limits& l = options.limits;
            // With the default max_instances of 10000 this allows 10000 instances, 40000
            // connections and 64 MiB of bodies in flight.
            l.instances_per_source = l.max_instances;
            l.connections_per_source = l.max_instances * 4;
            l.body_bytes_per_source = std::size_t(64) << 20;
        } else if (a == "--tls-cert" || a == "--tls-key") {
            if (!has_value) return a + " takes a file.";
            (a == "--tls-cert" ? options.tls_cert_file : options.tls_key_file) = args[++i];
        } else {
            return "Unknown option for coordinator: " + a;
        }
    }
    // Checked after the loop, so the two options may come in either order.
    if (options.tls_cert_file.empty() != options.tls_key_file.empty()) return kTlsPairText;
    return std::nullopt;
}

int run_coordinator_mode(CoordinatorOptions options) {
    if (!options.log) options.log = [](std::string_view line) { std::cout << timestamp() << " " << line << std::endl; };
    try {
        // Passes a copy, leaving options.listen_host readable for the lines printed below.
        Coordinator coordinator(options);
        std::string port = std::to_string(coordinator.port());
        const char* ws = coordinator.tls() ? "wss" : "ws";
        const char* web = coordinator.tls() ? "https" : "http";
        std::string host = options.listen_host.find(':') != std::string::npos ? "[" + options.listen_host + "]"
                                                                               : options.listen_host;
        std::cout << "Remote coordinator listening on " << host << ":" << port << " (" << ws << " and " << web << ")"
                  << std::endl;
        // A wildcard address is no use to connect to, so the interface addresses are shown
        // instead, with loopback when there are none.
        bool any = options.listen_host == "0.0.0.0" || options.listen_host == "::";
        std::vector<std::string> shown = any ? local_ipv4_addresses() : std::vector<std::string>{host};
        if (shown.empty()) shown.push_back("127.0.0.1");
        for (const auto& address : shown)
            std::cout << "  websocket base " << ws << "://" << address << ":" << port << "   state endpoint base " << web
                      << "://" << address << ":" << port << "   remote page " << web << "://" << address << ":"
                      << port << "/remote/" << std::endl;
        coordinator.run_until_signal();
        std::cout << "Remote coordinator stopped" << std::endl;
        return 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return 1;
    }
}

}  // namespace orb::remote
