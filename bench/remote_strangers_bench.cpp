// The coordinator program beside strangers, measured from outside the same
// way for any build of it:
//   1. press latency on one instance (a phone's press to its host), alone and
//      while a stranger's host streams 0.65 MiB states to another instance;
//   2. resident memory after 300 instances were each left with a 1 MB state
//      by hosts that went (from 16 loopback addresses, 20 instances each at most);
//   3. resident memory with 200 unfinished 1 MiB state posts from one source
//      (each has sent all but its last 48 KiB).
//
//   remote_strangers_bench PROGRAM     (the orbelune-design executable)
#include <utility>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "remote/testing/ws_client.h"

using orb::remote::testing::From;
using orb::remote::testing::WsClient;
namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// Runs the given executable as a child for as long as the object lives. The child's output goes to
// a file, and the constructor polls that file for the port. The file name holds only this
// process's id, so two objects must not live at once; main() gives each its own scope.
struct Program {
    pid_t pid = -1;
    uint16_t port = 0;
    std::string out = "/tmp/orb-strangers-bench-" + std::to_string(getpid()) + ".out";
    explicit Program(const char* path) {
        pid = fork();
        if (pid == 0) {
            // Starts from an empty file, so the port search cannot match what an earlier run
            // wrote.
            int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 1);
            dup2(fd, 2);
            execl(path, path, "coordinator", "--listen", "127.0.0.1:0", static_cast<char*>(nullptr));
            // Reached only when execl fails. 127 is the shell's status for a command that could
            // not be found.
            _exit(127);
        }
        std::regex listening(R"(listening on 127\.0\.0\.1:(\d+))");
        // Rereads the whole file every 50 ms, for about 20 s at most. If the line never appears,
        // port stays 0.
        for (int i = 0; i < 400 && !port; ++i) {
            std::ifstream in(out);
            std::stringstream s;
            s << in.rdbuf();
            std::string text = s.str();
            std::smatch m;
            if (std::regex_search(text, m, listening)) port = static_cast<uint16_t>(std::stoi(m[1]));
            else std::this_thread::sleep_for(50ms);
        }
    }
    ~Program() {
        kill(pid, SIGTERM);
        // Waits for the child to end, so the next Program starts only after this one is gone.
        waitpid(pid, nullptr, 0);
        ::unlink(out.c_str());
    }
    // The kernel's figure is in kB and the division cuts off the fraction: 2047 becomes 1. The
    // answer is -1 when there is no VmRSS line.
    long rss_mib() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6)) / 1024;
        return -1;
    }
    bool alive() const { return kill(pid, 0) == 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
};

std::string hello_host(const std::string& secret) {
    return R"({"type":"host_hello","hostSecret":")" + secret + R"(","pairingSecret":"pairing-secret-0123456789-abcdefghijklmnopqr"})";
}
// Holds the same pairing secret as hello_host(); change the two together.
const std::string kClientHello = R"({"type":"client_hello","pairingSecret":"pairing-secret-0123456789-abcdefghijklmnopqr"})";

// Adds whole buttons until the list has at least `bytes` characters, so the message ends up a
// little longer than asked. `bytes` must be above 0, because the last comma is taken off a list
// that may not be empty.
std::string big_state(std::size_t bytes) {
    std::string buttons;
    while (buttons.size() < bytes) buttons += R"({"id":"b","label":"Scene","x":1,"y":2,"width":10,"height":5,"isActive":false},)";
    buttons.pop_back();
    return R"({"type":"state_update","state":{"project":{"name":"Stranger"},"lastUpdated":1,"buttons":[)" + buttons + "]}}";
}

double pct(std::vector<double> v, double p) {
    std::sort(v.begin(), v.end());
    // Rounds to the nearest index from 0 to n - 1. For 100 values, p = 50 gives 0.5 * 99 + 0.5 =
    // 50, the 51st smallest, and p = 100 gives the last. An empty sample gives 0, so the printed
    // number of presses has to be read with it.
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p / 100 * (v.size() - 1) + 0.5))];
}

// 100 presses 50 ms apart (the per-client limit is 20 a second); answers the latencies in ms.
std::vector<double> presses(uint16_t port, const std::string& id) {
    WsClient host(port, "/ws?instanceId=" + id + "&role=host");
    host.send(hello_host("host-secret-" + id + "-0123456789abcdefghijklmnop"));
    host.next();
    WsClient phone(port, "/ws?instanceId=" + id + "&role=client");
    phone.send(kClientHello);
    // Waits for an answer to the hello before the first press is timed.
    phone.next();
    // This has to be taken off before the loop. Left in the queue, it would pass for the receipt
    // of the first press and shift each later measurement by one message.
    host.next();  // clients count
    std::vector<double> ms;
    for (int i = 0; i < 100; ++i) {
        // One press is under way at a time, so the next message at the host is taken as its
        // receipt and the id is not compared.
        auto sent = Clock::now();
        phone.send(R"({"type":"button_click","buttonId":"b)" + std::to_string(i) + R"("})");
        // Five seconds without a message end the sample early. The shorter sample shows in the
        // printed number of presses.
        if (!host.next(5s)) break;
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        std::this_thread::sleep_for(50ms);
    }
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: remote_strangers_bench PROGRAM\n");
        return 2;
    }
    {
        // Each scenario starts a fresh process in its own scope, so memory left by one does not
        // count in the next.
        Program p(argv[1]);
        auto alone = presses(p.port, "show");
        // Written by one thread and read by the other while both run, hence atomic.
        std::atomic<bool> stop{false};
        std::atomic<int> states{0};
        std::thread stranger([&] {
            // The stranger uses a loopback address of its own, apart from the one the presses come
            // from.
            From::With from({"127.0.0.9", ""});
            WsClient host(p.port, "/ws?instanceId=stranger&role=host");
            host.send(hello_host("stranger-host-secret-0123456789abcdefgh"));
            host.next();
            const std::string state = big_state(650 * 1024);
            // The flag is looked at between sends, so a send already begun is finished first.
            while (!stop) {
                host.send(state);
                ++states;
            }
        });
        // Gives the stranger time to connect and build its state, so the presses meet a stream
        // already running.
        std::this_thread::sleep_for(500ms);
        // Uses another instance than the first measurement, so nothing left from "show" plays a
        // part.
        auto beside = presses(p.port, "show2");
        // Must come before join(), or the stranger's loop would not end.
        stop = true;
        stranger.join();
        std::printf("press latency alone:                p50 %.1f ms, max %.1f ms (%zu presses)\n", pct(alone, 50),
                    pct(alone, 100), alone.size());
        std::printf("press latency beside 0.65 MiB states: p50 %.1f ms, max %.1f ms (%zu presses, %d states sent)\n",
                    pct(beside, 50), pct(beside, 100), beside.size(), states.load());
    }
    {
        Program p(argv[1]);
        long before = p.rss_mib();
        const std::string state = big_state(1000 * 1000);
        int stored = 0;
        for (int i = 0; i < 300; ++i) {
            // Twenty hosts share an address: i from 0 to 19 gives a last part of 1, and from 20 to
            // 39 gives 2.
            From::With from({"127.0.1." + std::to_string(1 + i / 20), ""});
            WsClient host(p.port, "/ws?instanceId=left" + std::to_string(i) + "&role=host");
            host.send(hello_host("left-host-secret-" + std::to_string(i) + "-0123456789abcdefgh"));
            // A host that gets no answer sends no state and is left out of the printed count.
            if (!host.next()) continue;
            host.send(state);
            host.send(R"({"type":"heartbeat"})");
            // The host is destroyed at the end of each pass, so its state is left in an instance
            // without a host.
            ++stored;
        }
        std::this_thread::sleep_for(2s);
        std::printf("300 hosts left 1 MB states:         RSS %ld -> %ld MiB (%d claimed)\n", before, p.rss_mib(), stored);
    }
    {
        Program p(argv[1]);
        long before = p.rss_mib();
        asio::io_context io;
        // Keeps the sockets open until the memory has been read. Declared after io, so they are
        // destroyed before the context they use.
        std::vector<std::unique_ptr<tcp::socket>> posts;
        std::string head = "POST /api/remote/vaipa/state HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1048576\r\n\r\n{\"instanceId\":\"";
        // The body is 15 characters of JSON and 1000000 letters, 1000015 of the 1048576 bytes
        // announced. The missing 48561 keep the request unfinished.
        head += std::string(1000 * 1000, 'a');
        for (int i = 0; i < 200; ++i) {
            auto s = std::make_unique<tcp::socket>(io);
            boost::system::error_code ec;
            s->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), p.port), ec);
            // A refused post is answered and closed: what it could not send is not held.
            if (!ec) s->non_blocking(true, ec);
            if (!ec) s->write_some(asio::buffer(head), ec);
            posts.push_back(std::move(s));
        }
        // The sockets are still open during the wait, so the figure includes what the program
        // holds for them.
        std::this_thread::sleep_for(2s);
        std::printf("200 unfinished 1 MiB posts:         RSS %ld -> %ld MiB\n", before, p.rss_mib());
    }
    return 0;
}
