// Sends 32 changing universes at 44 frames a second over Art-Net and over
// sACN to a socket on this machine, and prints the processor time per
// universe-frame, the share of one core that 32 universes take (target: under
// 5 %), and the p99 of the interval between frames.
#include <arpa/inet.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "netdmx/netdmx.h"

#include "figures.h"

using namespace orb::netdmx;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kUniverses = 32;
constexpr auto kFrame = std::chrono::microseconds(1'000'000 / 44);
constexpr int kFrames = 44 * 5;

double cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run(Protocol protocol, uint16_t sink_port) {
    NetworkOutput out;
    Levels levels{};
    std::vector<double> intervals;
    const double cpu_before = cpu_seconds();
    const auto start = Clock::now();
    auto deadline = start;
    auto last = start;
    for (int frame = 0; frame < kFrames; ++frame) {
        std::this_thread::sleep_until(deadline);
        const auto now = Clock::now();
        if (frame > 0) intervals.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        for (int u = 0; u < kUniverses; ++u) {
            for (size_t c = 0; c < levels.size(); ++c) levels[c] = uint8_t(c + size_t(frame) + size_t(u));
            OutputTarget t;
            t.protocol = protocol;
            t.universe = uint32_t(u + 1);
            t.destination = "127.0.0.1";
            t.port = sink_port;
            if (auto sent = out.send(t, levels); !sent) {
                std::fprintf(stderr, "%s\n", sent.error().c_str());
                return;
            }
        }
        deadline += kFrame;
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = cpu_seconds() - cpu_before;
    const double p99 = orb::bench::percentile(intervals, 99, "frame interval");
    std::printf("%-8s %3d universes x %d frames: %.2f us per universe-frame, %.2f %% of one core, "
                "frame interval p99 %.2f ms (nominal %.2f), %llu packets\n",
                protocol_name(protocol), kUniverses, kFrames, cpu / (kUniverses * kFrames) * 1e6, cpu / wall * 100,
                p99, std::chrono::duration<double, std::milli>(kFrame).count(),
                static_cast<unsigned long long>(out.stats().packets));
}

}  // namespace

int main() {
    // A socket that takes the packets and never reads them: the kernel drops
    // what overflows its buffer, as a busy node would.
    int sink = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
    ::bind(sink, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(sink, reinterpret_cast<sockaddr*>(&a), &len);
    for (Protocol p : {Protocol::artnet, Protocol::sacn}) run(p, ntohs(a.sin_port));
    ::close(sink);
    return 0;
}
