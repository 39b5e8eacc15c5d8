// The remote coordinator under a full house: 50 instances with 20 clients
// each on loopback. The coordinator runs in a child process (so its memory is
// its own); hosts and clients run here on one thread.
//
// Prints: from a host's state send to each client's receipt, p50/p99 (and the
// p99 of the last client of each fan-out); from a client's press to the host's
// receipt, p50/p99; the coordinator's memory per connection (RSS delta /
// connections). Target: both p99 under 5 ms.
//
//   remote_bench [--instances N] [--clients N] [--rounds N] [--presses N]
#include <utility>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "remote/remote.h"

#include "figures.h"

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

// Both ends of a measurement run in this process. A message carries this reading as text and the
// receiving callback subtracts it from a later one, so the two share one steady clock and no clock
// synchronisation is needed.
long long now_ns() { return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count(); }

// Scans the process's status file for the VmRSS line, which the kernel gives in kB. substr(6)
// drops the six characters of the label and stol skips the blanks after it. The answer is -1 when
// the line is not there, as after the process has gone.
long rss_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// The number after `key` in `text`, or -1.
long long number_after(std::string_view text, std::string_view key) {
    // The first occurrence of the key wins, and digits must follow it directly: a blank, a quote
    // or a minus sign counts as no number.
    auto at = text.find(key);
    if (at == std::string_view::npos) return -1;
    at += key.size();
    long long n = 0;
    bool any = false;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        n = n * 10 + (text[at++] - '0');
        any = true;
    }
    // A key without digits gives -1, so callers can tell it from a real 0.
    return any ? n : -1;
}

// A WebSocket client used in two phases: blocking calls while the connections are set up, then
// start() and send() once the io_context runs. It must be owned by a shared_ptr, since the pending
// handlers keep it alive through shared_from_this(). Everything runs on one thread, so the queue
// has no lock.
class Conn : public std::enable_shared_from_this<Conn> {
public:
    // Connects and upgrades before it returns. These overloads take no error code, so a refused
    // connection or handshake throws.
    Conn(asio::io_context& io, uint16_t port, const std::string& target) : ws_(io) {
        tcp::resolver resolver(io);
        beast::get_lowest_layer(ws_).connect(resolver.resolve("127.0.0.1", std::to_string(port)));
        // Without this, Nagle's algorithm could hold back a small frame until an earlier one is
        // acknowledged, and that wait would show up as latency.
        beast::get_lowest_layer(ws_).socket().set_option(tcp::no_delay(true));
        ws_.handshake("127.0.0.1", target);
        ws_.text(true);
    }
    // For the setup phase only: a stream allows one write at a time, so this must not overlap a
    // write started by send().
    void send_now(const std::string& text) { ws_.write(asio::buffer(text)); }
    std::string read_now() {
        beast::flat_buffer b;
        ws_.read(b);
        return beast::buffers_to_string(b.data());
    }
    void start(std::function<void(std::string_view)> on_message) {
        // The callback is stored before the first read because the read handler calls it.
        on_message_ = std::move(on_message);
        read();
    }
    void send(std::string text) {
        // A size of 1 after the push means no write was under way, so this call starts one.
        // Otherwise the handler of the running write goes on with the queue: three sends in a row
        // start one write and the other two follow in order.
        out_.push_back(std::move(text));
        if (out_.size() == 1) write();
    }

private:
    void read() {
        ws_.async_read(buffer_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // An error, including a normal close, ends the read chain and lets go of this
            // reference to the connection.
            if (ec) return;
            auto d = self->buffer_.cdata();
            self->on_message_(std::string_view(static_cast<const char*>(d.data()), d.size()));
            // async_read appends to the buffer, so the old message has to be dropped or the next
            // callback would see both. The view passed to the callback is valid only until here.
            self->buffer_.consume(self->buffer_.size());
            self->read();
        });
    }
    void write() {
        ws_.async_write(asio::buffer(out_.front()), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            // The text is removed only after its write has finished, because the write refers to
            // the string's own memory.
            self->out_.pop_front();
            if (!ec && !self->out_.empty()) self->write();
        });
    }

    websocket::stream<beast::tcp_stream> ws_;
    beast::flat_buffer buffer_;
    // The front element is the message being written. Adding at the back of a deque leaves
    // references to its elements valid, so send() may add while a write runs.
    std::deque<std::string> out_;
    std::function<void(std::string_view)> on_message_;
};

// A dashboard of 24 buttons, about 3 KB as the main window sends it.
std::string state_message(long long round, long long sent_ns) {
    std::string buttons;
    for (int i = 0; i < 24; ++i) {
        if (i) buttons += ",";
        // Adding i to a twelve-digit base keeps each id the same length. The buttons fill six
        // columns and four rows: button 7 gets x = 7 % 6 * 16 = 16 and y = 7 / 6 * 24 = 24.
        buttons += R"({"id":"0b6c4f1e-2f4a-4c3e-9a55-)" + std::to_string(100000000000LL + i) + R"(","label":"Scene )" +
                   std::to_string(i) + R"(","color":"#3a7bd5","x":)" + std::to_string(i % 6 * 16) + R"(,"y":)" +
                   std::to_string(i / 6 * 24) + R"(,"width":15,"height":22,"isActive":false})";
    }
    // The round travels as lastUpdated and the send time as sentNs, and the client callback reads
    // both back with number_after(). The keys must stay spelled the same in both places.
    return R"({"type":"state_update","state":{"deviceInfo":{"name":"Orbelune Play","os":"stage-pc"},"project":{"name":"Gala"},"dashboard":{"size":"16:9"},"lastUpdated":)" +
           std::to_string(round) + R"(,"sentNs":)" + std::to_string(sent_ns) + R"(,"buttons":[)" + buttons + "]}}";
}

int arg(int argc, char** argv, const char* name, int fallback) {
    // Stops one short of the end, so a name given last without a value is ignored and the fallback
    // holds. Text that is not a number becomes 0 through atoi.
    for (int i = 1; i + 1 < argc; ++i)
        if (!std::strcmp(argv[i], name)) return std::atoi(argv[i + 1]);
    return fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const int instances = arg(argc, argv, "--instances", 50);
    const int clients_per = arg(argc, argv, "--clients", 20);
    const int rounds = arg(argc, argv, "--rounds", 500);
    const int presses = arg(argc, argv, "--presses", 1000);

    // The default run opens 50 hosts and 1000 clients, 1050 sockets on each side, which is more
    // than the common soft limit of 1024 descriptors. The limit is raised before fork() so that
    // the child inherits it.
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);

    // Carries one value from child to parent: the port the coordinator got after asking for port
    // 0.
    int ports[2];
    if (pipe(ports) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(ports[0]);
        orb::remote::CoordinatorOptions o;
        o.listen_host = "127.0.0.1";
        o.port = 0;
        orb::remote::Coordinator coordinator(o);
        uint16_t port = coordinator.port();
        // The port must be sent before run_until_signal(), which holds the child for the rest of
        // the benchmark.
        if (write(ports[1], &port, sizeof port) != sizeof port) _exit(1);
        close(ports[1]);
        coordinator.run_until_signal();
        // Leaves without running the exit handlers or flushing the stdio buffers copied from the
        // parent.
        _exit(0);
    }
    // With its own write end closed, the parent's read meets end of file if the child dies early,
    // instead of waiting forever.
    close(ports[1]);
    uint16_t port = 0;
    if (read(ports[0], &port, sizeof port) != sizeof port) return 1;
    close(ports[0]);
    usleep(100000);
    // Taken before the first connection, so the difference from rss_after leaves out what the
    // coordinator uses just by running.
    long rss_before = rss_kib(child);

    asio::io_context io(1);
    std::vector<std::shared_ptr<Conn>> hosts;
    std::vector<std::shared_ptr<Conn>> clients;
    const std::string pairing = "bench-pairing-secret-0123456789abcdefghij";
    for (int i = 0; i < instances; ++i) {
        std::string id = "inst" + std::to_string(i);
        auto h = std::make_shared<Conn>(io, port, "/ws?instanceId=" + id + "&role=host");
        h->send_now(R"({"type":"host_hello","hostSecret":"bench-host-secret-)" + std::to_string(i) +
                    R"(-0123456789abcdef","pairingSecret":")" + pairing + R"("})");
        h->read_now();  // clients count
        // The state goes out before the instance's clients connect, because each of them waits for
        // a stored state as its second message. It is round 0, which the measuring callback leaves
        // out.
        h->send_now(state_message(0, now_ns()));
        hosts.push_back(h);
        for (int c = 0; c < clients_per; ++c) {
            auto cl = std::make_shared<Conn>(io, port, "/ws?instanceId=" + id + "&role=client");
            cl->send_now(R"({"type":"client_hello","pairingSecret":")" + pairing + R"("})");
            cl->read_now();  // host_status
            cl->read_now();  // the latest state
            clients.push_back(cl);
        }
    }
    usleep(200000);
    // Read while the connections are idle and before the fan-out, so the figure covers the
    // connections and one state per instance, not the load that follows.
    long rss_after = rss_kib(child);
    const std::size_t connections = hosts.size() + clients.size();

    std::vector<double> receipt_ms, last_of_round_ms, press_ms;
    std::vector<long long> round_sent(rounds + 1, 0), round_last(rounds + 1, 0);
    // Rounds count from 1 to `rounds`, hence the extra element.
    std::vector<int> round_count(rounds + 1, 0);
    // Each round reaches the clients of one instance only: 500 rounds with 20 clients make 10000
    // receipts.
    long long expected_receipts = static_cast<long long>(rounds) * clients_per, receipts = 0;
    int presses_seen = 0;

    for (auto& c : clients)
        c->start([&](std::string_view text) {
            long long sent = number_after(text, "\"sentNs\":");
            long long round = number_after(text, "\"lastUpdated\":");
            // Drops messages without a send time and the setup state of round 0, and keeps the
            // round within the vectors' bounds.
            if (sent < 0 || round <= 0 || round > rounds) return;
            long long now = now_ns();
            receipt_ms.push_back((now - sent) / 1e6);
            round_last[round] = std::max(round_last[round], now);
            // Receipts are handled one after another on this thread, so the one that completes the
            // count is the last of its fan-out.
            if (++round_count[round] == clients_per) last_of_round_ms.push_back((now - sent) / 1e6);
            ++receipts;
        });
    for (auto& h : hosts)
        h->start([&](std::string_view text) {
            // The key takes in the letter p, so the digits after it are the send time that
            // next_press put into the button id. Messages without such an id give -1 and are
            // passed over.
            long long sent = number_after(text, "\"buttonId\":\"p");
            if (sent < 0) return;
            press_ms.push_back((now_ns() - sent) / 1e6);
            ++presses_seen;
        });

    // Fan-out: one instance's state every 4 ms, instance after instance.
    asio::steady_timer timer(io);
    int round = 0;
    // Sends one state and sets the timer to call itself again, until `rounds` are out. The
    // handlers hold references to the function, the timer and the counters, which therefore have
    // to outlive the io.run_for() loops.
    std::function<void()> next_state = [&] {
        if (round == rounds) return;
        ++round;
        long long sent = now_ns();
        // Round 1 goes to host 0 and, with 50 instances, round 51 comes back to it, so each
        // instance gets a state about every 200 ms.
        hosts[(round - 1) % instances]->send(state_message(round, sent));
        timer.expires_after(std::chrono::milliseconds(4));
        timer.async_wait([&](beast::error_code) { next_state(); });
    };
    next_state();
    // 500 rounds take about 2 s to send. The limit ends the wait when receipts are lost, and the
    // shortfall then shows in the printed counts and in the verdict.
    auto deadline = Clock::now() + std::chrono::seconds(60);
    while (receipts < expected_receipts && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(50));

    // Presses: a different client every 2 ms (each client stays under its 20 a second).
    int pressed = 0;
    std::function<void()> next_press = [&] {
        if (pressed == presses) return;
        // Goes round all the clients: with 1000 of them, 2 ms apart, a client's turn comes every 2
        // s.
        clients[pressed % clients.size()]->send(R"({"type":"button_click","buttonId":"p)" + std::to_string(now_ns()) +
                                                R"("})");
        ++pressed;
        timer.expires_after(std::chrono::milliseconds(2));
        timer.async_wait([&](beast::error_code) { next_press(); });
    };
    next_press();
    deadline = Clock::now() + std::chrono::seconds(30);
    while (presses_seen < presses && Clock::now() < deadline) io.run_for(std::chrono::milliseconds(50));

    // Printed with the results so that a run on a busy machine can be recognised.
    double load[3] = {};
    getloadavg(load, 3);
    std::printf("remote_bench: %d instances x %d clients on loopback (%zu connections), load %.2f %.2f %.2f\n",
                instances, clients_per, connections, load[0], load[1], load[2]);
    using orb::bench::percentile;
    // An empty sample ends the program inside percentile(), so a total loss is never printed as 0
    // ms. With nearest rank, p99 of 10000 receipts is the 9900th smallest and the 100th percentile
    // is the maximum.
    const double receipt[] = {percentile(receipt_ms, 50, "state send to client receipt"),
                              percentile(receipt_ms, 99, "state send to client receipt"),
                              percentile(receipt_ms, 100, "state send to client receipt")};
    const double last[] = {percentile(last_of_round_ms, 50, "state send to the fan-out's last client"),
                           percentile(last_of_round_ms, 99, "state send to the fan-out's last client")};
    const double press[] = {percentile(press_ms, 50, "client press to host receipt"),
                            percentile(press_ms, 99, "client press to host receipt"),
                            percentile(press_ms, 100, "client press to host receipt")};
    std::printf("state send -> client receipt: %lld of %lld received, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                receipts, expected_receipts, receipt[0], receipt[1], receipt[2]);
    std::printf("state send -> last client of the fan-out: p50 %.3f ms, p99 %.3f ms\n", last[0], last[1]);
    std::printf("client press -> host receipt: %d of %d received, p50 %.3f ms, p99 %.3f ms, max %.3f ms\n",
                presses_seen, presses, press[0], press[1], press[2]);
    std::printf("coordinator memory: RSS %ld KiB -> %ld KiB, %.1f KiB per connection\n", rss_before, rss_after,
                connections ? double(rss_after - rss_before) / connections : 0.0);

    // The signal ends run_until_signal() in the child, and waitpid then collects it so that no
    // zombie stays behind.
    kill(child, SIGTERM);
    int status = 0;
    waitpid(child, &status, 0);
    // Low latency alone is not enough: a lost state or press also misses the target. The verdict
    // is only printed, and the exit status is 0 either way.
    bool ok = receipts == expected_receipts && presses_seen == presses && receipt[1] < 5.0 && press[1] < 5.0;
    std::printf("target p99 < 5 ms: %s\n", ok ? "met" : "NOT met");
    return 0;
}
