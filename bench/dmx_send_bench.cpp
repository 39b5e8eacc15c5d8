// send_dmx from the command bridge to a pseudo-terminal interface.
//
//   BM_SendDmxLatency     one call at a time: dispatcher call to the frame's
//                         arrival at the simulator (p50 and p99 in counters)
//   BM_SendDmxSustained   calls fired without waiting, like the editor player
//                         does; frames per second until all have arrived
//
// A full 512-channel universe on the DMX line takes about 22.7 ms, so the
// line carries about 44 frames per second; the counter "x_dmx_line" is the
// software rate divided by that.
#include <utility>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "app/command_table.h"
#include "bridge/dispatcher.h"
#include "enttec/testing/enttec_simulator.h"

#include "figures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kDmxLineFramesPerSecond = 44.0;

struct Core {
    Core() : work(boost::asio::make_work_guard(runtime)), dispatcher(runtime.get_executor()) {
        orb::app::register_commands(dispatcher, context);
        for (int i = 0; i < 8; ++i) threads.emplace_back([this] { runtime.run(); });
    }
    ~Core() {
        work.reset();
        runtime.stop();
        for (auto& t : threads) t.join();
    }
    boost::asio::io_context runtime;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    orb::bridge::EventChannel events;
    orb::dmx::DmxState dmx;
    orb::audio::AudioEngine audio;
    orb::osc::OscSender osc;
    orb::app::TriggerInputs triggers{events};
    orb::app::CoreContext context{events, dmx, audio, osc, triggers};
    orb::bridge::Dispatcher dispatcher;
    std::vector<std::thread> threads;
};

orb::bridge::Json frame_args(const std::string& path, int value) {
    return {{"sourceId", "serial-" + path}, {"universe", 1}, {"data", std::vector<int>(512, value % 256)}};
}


void BM_SendDmxLatency(benchmark::State& state) {
    Core core;
    orb::enttec::testing::EnttecSimulator sim;
    std::atomic<int> failures{0};
    auto done = [&](orb::bridge::Answer a) {
        if (a.failed()) failures++;
    };
    core.dispatcher.call("send_dmx", frame_args(sim.path(), 0), done);  // opens the port
    sim.wait_for_messages(1, std::chrono::seconds(5));

    std::vector<double> micros;
    size_t expected = 1;
    for (auto _ : state) {
        const auto sent = Clock::now();
        core.dispatcher.call("send_dmx", frame_args(sim.path(), static_cast<int>(expected)), done);
        ++expected;
        if (!sim.wait_for_messages(expected, std::chrono::seconds(5))) {
            state.SkipWithError("a frame did not arrive");
            break;
        }
        const auto arrived = sim.last_message().arrived;
        micros.push_back(std::chrono::duration<double, std::micro>(arrived - sent).count());
    }
    state.counters["p50_us"] = orb::bench::percentile(micros, 50, "send_dmx to the interface");
    state.counters["p99_us"] = orb::bench::percentile(micros, 99, "send_dmx to the interface");
    state.counters["failures"] = failures.load();
}
BENCHMARK(BM_SendDmxLatency)->Iterations(2000)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_SendDmxSustained(benchmark::State& state) {
    Core core;
    orb::enttec::testing::EnttecSimulator sim;
    const int frames = static_cast<int>(state.range(0));
    std::atomic<int> answered{0};
    std::atomic<int> failures{0};
    auto done = [&](orb::bridge::Answer a) {
        if (a.failed()) failures++;
        answered++;
    };
    core.dispatcher.call("send_dmx", frame_args(sim.path(), 0), done);
    sim.wait_for_messages(1, std::chrono::seconds(5));
    int expected = 1;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < frames; ++i) core.dispatcher.call("send_dmx", frame_args(sim.path(), i), done);
        expected += frames;
        // Every call answers: a frame the port could not take within its
        // write time-out answers with an error and is counted as a failure.
        // An answer comes once its frame is written, so the time to the
        // last answer is the time the whole burst took.
        while (answered.load() < expected) std::this_thread::sleep_for(std::chrono::microseconds(100));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    // A frame cut short by a time-out also spoils the one after it for the
    // receiver, so fewer than all may arrive; do not wait for those.
    sim.wait_for_messages(static_cast<size_t>(expected - failures.load()), std::chrono::milliseconds(500));
    const double delivered = static_cast<double>(sim.message_count() - 1);
    const double rate = delivered / seconds;
    state.counters["frames_per_s"] = rate;
    state.counters["x_dmx_line"] = rate / kDmxLineFramesPerSecond;
    state.counters["failures"] = failures.load();
    state.counters["framing_errors"] = static_cast<double>(sim.framing_errors());
}
BENCHMARK(BM_SendDmxSustained)->Arg(2000)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
