// Random bytes into the DMX USB Pro reader through a real pseudo-terminal for
// a while, watching that it keeps answering and that memory does not grow.
//
//   enttec_soak [SECONDS]     default 120
//
// Every few chunks a real packet is mixed in, so the reader also gets past
// its start-byte search now and then.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "enttec/enttec.h"
#include "enttec/testing/enttec_simulator.h"

namespace {

long resident_kb() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 120;
    orb::enttec::testing::EnttecSimulator sim;
    auto opened = orb::enttec::EnttecDevice::open(sim.path());
    if (!opened) {
        std::fprintf(stderr, "%s\n", opened.error().c_str());
        return 1;
    }
    orb::enttec::EnttecDevice device = opened.value();

    std::atomic<bool> done{false};
    std::atomic<long> reads{0}, packets{0}, too_long{0};
    std::thread reader([&] {
        while (!done) {
            auto got = device.read_dmx();
            ++reads;
            if (got) {
                ++packets;
                if (got->size() > 513) ++too_long;
            }
        }
    });

    std::mt19937 rng(std::random_device{}());
    std::uniform_int_distribution<int> byte(0, 255);
    const long rss_start = resident_kb();
    long rss_peak = rss_start;
    const auto until = Clock::now() + std::chrono::seconds(seconds);
    unsigned long long sent = 0;
    for (int round = 0; Clock::now() < until; ++round) {
        orb::enttec::testing::Bytes chunk(512);
        for (auto& b : chunk) b = static_cast<uint8_t>(byte(rng));
        if (round % 4 == 0) {
            orb::enttec::testing::Bytes values(static_cast<size_t>(byte(rng)) * 2);
            for (auto& b : values) b = static_cast<uint8_t>(byte(rng));
            auto packet = orb::enttec::testing::EnttecSimulator::dmx_packet(values);
            chunk.insert(chunk.begin() + byte(rng), packet.begin(), packet.end());
        }
        sim.send_raw(chunk);  // blocks while the tty queue is full
        sent += chunk.size();
        if (round % 1000 == 0) rss_peak = std::max(rss_peak, resident_kb());
    }
    done = true;
    reader.join();
    const long rss_end = resident_kb();
    std::printf("soak %d s: %llu bytes sent, %ld reads, %ld packets, %ld longer than 513; RSS kB start %ld, peak %ld, end %ld\n",
                seconds, sent, reads.load(), packets.load(), too_long.load(), rss_start, rss_peak, rss_end);
    return too_long.load() == 0 ? 0 : 1;
}
