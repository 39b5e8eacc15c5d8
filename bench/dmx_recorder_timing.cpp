// The recorder's pacing: records the sine sample for a while and measures
// the "dmx_traffic_update" events as a window would receive them.
//
//   dmx_recorder_timing [SECONDS] [--load]
//
// Prints events per second (the target is 1000 / 22 = 45.45) and the spacing
// between events (median, 99th percentile, largest). With --load, two busy
// threads keep both cores occupied meanwhile.
#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "dmx/dmx.h"

#include "figures.h"

// Eight threads run the io_context while the main thread starts the recorder, sleeps for the
// requested time and stops it. A sink on the event channel stamps each event's arrival under a
// mutex. The stamps are turned into gaps and a rate only after all pool threads have been joined,
// so that part reads them without the lock.
int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    int seconds = 30;
    bool load = false;
    for (int i = 1; i < argc; ++i) {
        // Any other argument is read as the seconds; text that is not a number gives 0 and is
        // raised to 1.
        if (std::strcmp(argv[i], "--load") == 0) load = true;
        else seconds = std::max(1, std::atoi(argv[i]));
    }

    boost::asio::io_context runtime;
    // Without this guard, run() would return at once in each thread, as nothing is queued yet.
    auto work = boost::asio::make_work_guard(runtime);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&] { runtime.run(); });

    orb::bridge::EventChannel events;
    std::mutex mutex;
    std::vector<Clock::time_point> arrivals;
    // Room for 50 events a second, above the target rate, so that growing the vector does not
    // disturb the timing: 30 s reserves 1500 places for about 1364 events.
    arrivals.reserve(static_cast<size_t>(seconds) * 50);
    events.add_sink([&](const std::string&, const std::string&) {
        std::lock_guard lock(mutex);
        arrivals.push_back(Clock::now());
    });

    std::atomic<bool> busy{load};
    std::vector<std::thread> burners;
    for (int i = 0; load && i < 2; ++i)
        burners.emplace_back([&] {
            volatile unsigned long x = 0;
            while (busy.load(std::memory_order_relaxed)) x = x + 1;
        });

    orb::dmx::DmxState state;
    auto run = [&](boost::asio::awaitable<orb::bridge::Answer> command) {
        // Blocks the main thread until a pool thread has finished the command, so it must not be
        // called from the pool itself.
        return boost::asio::co_spawn(runtime, std::move(command), boost::asio::use_future).get();
    };
    run(orb::dmx::start_dmx_record({"dmx-sim-1", 1, std::nullopt}, state, events));
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    run(orb::dmx::stop_dmx_record(state));

    busy = false;
    for (auto& t : burners) t.join();
    work.reset();
    for (auto& t : threads) t.join();

    std::vector<double> gaps;
    for (size_t i = 1; i < arrivals.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - arrivals[i - 1]).count());
    auto pick = [&](double p) { return orb::bench::percentile(gaps, p * 100, "spacing between recorded events"); };
    const double span = arrivals.size() > 1
                            ? std::chrono::duration<double>(arrivals.back() - arrivals.front()).count()
                            : 0.0;
    // N arrivals span N - 1 intervals: 11 events over 0.22 s are 10 / 0.22 = 45.45 per second.
    const double rate = span > 0 ? static_cast<double>(arrivals.size() - 1) / span : 0.0;
    std::printf("recorder %s, %d s: %zu events, %.2f events/s (target 45.45, ratio %.4f); spacing ms: median %.3f, p99 %.3f, max %.3f\n",
                load ? "with both cores loaded" : "idle", seconds, arrivals.size(), rate, rate / 45.4545, pick(0.5),
                pick(0.99), pick(1.0));
    return 0;
}
