// Round trip of a no-op command (stop_all_audio while nothing plays) through
// the ways in: the dispatcher in-process, browser mode's WebSocket (back to
// back, and at a steady 44 requests per second as a show sends DMX), and call
// mode (one process per call). The executable is found next to this
// benchmark's build folder or through ORB_BINARY; with ORB_BINARY_BEFORE set,
// every process figure is also taken for that executable in the same run
// ("/before" and "/after", each figure for both in turn, ORB_BENCH_ROUNDS
// times), so a change is measured against the one before it.
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "app/command_table.h"

#include "figures.h"

namespace {

namespace beast = boost::beast;
using tcp = boost::asio::ip::tcp;

std::string binary_path() {
    if (const char* env = std::getenv("ORB_BINARY")) return env;
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "orbelune-design").string();
}

void BM_DispatcherNoop(benchmark::State& state) {
    boost::asio::io_context runtime;
    orb::bridge::EventChannel events;
    orb::dmx::DmxState dmx;
    orb::audio::AudioEngine audio;
    orb::osc::OscSender osc;
    orb::bridge::Dispatcher dispatcher(runtime.get_executor());
    orb::app::TriggerInputs triggers{events};
    orb::app::CoreContext context{events, dmx, audio, osc, triggers};
    orb::app::register_commands(dispatcher, context);
    const auto args = orb::bridge::Json::object();
    for (auto _ : state) {
        bool ok = false;
        dispatcher.call("stop_all_audio", args, [&](orb::bridge::Answer a) { ok = !a.failed(); });
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_DispatcherNoop);

// The dispatcher alone: a command that decodes nothing and does nothing, so
// that what the dispatcher costs is told apart from what stop_all_audio does
// (it takes the audio engine's lock and rings its stop bell).
void BM_DispatcherOnly(benchmark::State& state) {
    boost::asio::io_context runtime;
    orb::bridge::Dispatcher dispatcher(runtime.get_executor());
    struct Nothing {};
    dispatcher.add_sync("nothing", [](const orb::bridge::ArgReader&) { return Nothing{}; },
                        [](Nothing) { return orb::bridge::Answer::ok(); });
    const auto args = orb::bridge::Json::object();
    for (auto _ : state) {
        bool ok = false;
        dispatcher.call("nothing", args, [&](orb::bridge::Answer a) { ok = !a.failed(); });
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_DispatcherOnly);

// A browser-mode server in a child process, for the WebSocket round trip.
struct Server {
    pid_t pid = -1;
    std::string host, port, token;

    bool start(const std::string& bin) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            execl(bin.c_str(), bin.c_str(), "serve", "--port", "0", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(out[1]);
        FILE* in = fdopen(out[0], "r");
        char line[512];
        std::regex url(R"(http://(127\.0\.0\.1):(\d+)/\?token=([0-9a-f]+))");
        while (fgets(line, sizeof line, in)) {
            std::cmatch m;
            if (std::regex_search(line, m, url)) {
                host = m[1];
                port = m[2];
                token = m[3];
                // Keep draining its output so the server never blocks on a full pipe.
                if (fork() == 0) {
                    while (fgets(line, sizeof line, in)) {
                    }
                    _exit(0);
                }
                fclose(in);
                return true;
            }
        }
        fclose(in);
        return false;
    }
    ~Server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }
};

// A page's side of the WebSocket: one request, then events are skipped until its answer arrives.
struct Client {
    boost::asio::io_context io;
    beast::websocket::stream<tcp::socket> ws{io};
    beast::flat_buffer buffer;
    int id = 0;

    explicit Client(const Server& server) {
        tcp::resolver resolver(io);
        boost::asio::connect(ws.next_layer(), resolver.resolve(server.host, server.port));
        // The client side as a browser has it: Chromium sets no-delay on its sockets.
        ws.next_layer().set_option(tcp::no_delay(true));
        ws.handshake(server.host + ":" + server.port, "/bridge?token=" + server.token);
        ws.text(true);
    }
    ~Client() {
        beast::error_code ignored;
        ws.close(beast::websocket::close_code::normal, ignored);
    }
    void call(const std::string& cmd, const std::string& args) {
        std::string request = R"({"id":)" + std::to_string(++id) + R"(,"cmd":")" + cmd + R"(","args":)" + args + "}";
        ws.write(boost::asio::buffer(request));
        for (;;) {
            buffer.clear();
            ws.read(buffer);
            std::string text = beast::buffers_to_string(buffer.data());
            if (text.rfind(R"({"id":)", 0) == 0) break;
        }
    }
};

const std::string kNoopArgs = "{}";
// What a running show sends: one universe to a sample device, which takes it and drops it.
const std::string kDmxArgs = [] {
    std::string data = "[";
    for (int i = 0; i < 512; ++i) data += (i ? ",0" : "0");
    return R"({"sourceId":"dmx-loop-1","universe":1,"data":)" + data + "]}";
}();
// An event (to every window) and then the answer, as a command that logs sends them.
const std::string kBroadcastArgs = R"({"name":"orbelune:bench","detail":null})";

void WebSocketBackToBack(benchmark::State& state, const std::string& bin, const std::string& cmd,
                         const std::string& args) {
    Server server;
    if (!server.start(bin)) {
        state.SkipWithError("could not start browser mode");
        return;
    }
    Client client(server);
    for (auto _ : state) client.call(cmd, args);
}

// Requests at a steady 44 per second (one DMX frame every 22.7 ms); each
// iteration's time is that request's answer latency.
void WebSocketSteady44(benchmark::State& state, const std::string& bin, const std::string& cmd,
                       const std::string& args) {
    Server server;
    if (!server.start(bin)) {
        state.SkipWithError("could not start browser mode");
        return;
    }
    Client client(server);
    using clock = std::chrono::steady_clock;
    const auto period = std::chrono::microseconds(22727);
    auto next = clock::now();
    std::vector<double> latencies;
    for (auto _ : state) {
        std::this_thread::sleep_until(next);
        next += period;
        auto t0 = clock::now();
        client.call(cmd, args);
        double seconds = std::chrono::duration<double>(clock::now() - t0).count();
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e3);
    }
    state.counters["median_ms"] = orb::bench::percentile(latencies, 50, "paced call latency");
    state.counters["p90_ms"] = orb::bench::percentile(latencies, 90, "paced call latency");
}

void CallModeProcess(benchmark::State& state, const std::string& bin) {
    std::string command = bin + " call stop_all_audio > /dev/null 2>&1";
    for (auto _ : state) {
        int rc = std::system(command.c_str());
        if (rc != 0) state.SkipWithError("call mode failed");
    }
}

struct Executable {
    std::string tag, bin;
};

// Each figure for every executable in turn, so that a before and an after are
// taken seconds apart under the same load; `rounds` repeats the whole set.
void register_process_benchmarks(const std::vector<Executable>& exes, int rounds) {
    for (int round = 0; round < rounds; ++round) {
        for (const auto& e : exes)
            benchmark::RegisterBenchmark(("BM_WebSocketRoundTrip/" + e.tag).c_str(), WebSocketBackToBack, e.bin,
                                         std::string("stop_all_audio"), kNoopArgs)
                ->UseRealTime();
        for (const auto& e : exes)
            benchmark::RegisterBenchmark(("BM_WebSocketEventThenAnswer/" + e.tag).c_str(), WebSocketBackToBack, e.bin,
                                         std::string("shell:broadcast"), kBroadcastArgs)
                ->UseRealTime();
        for (const auto& e : exes)
            benchmark::RegisterBenchmark(("BM_WebSocketSteady44SendDmx/" + e.tag).c_str(), WebSocketSteady44, e.bin,
                                         std::string("send_dmx"), kDmxArgs)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(220);
        for (const auto& e : exes)
            benchmark::RegisterBenchmark(("BM_WebSocketSteady44Broadcast/" + e.tag).c_str(), WebSocketSteady44, e.bin,
                                         std::string("shell:broadcast"), kBroadcastArgs)
                ->UseManualTime()
                ->Unit(benchmark::kMicrosecond)
                ->Iterations(220);
        for (const auto& e : exes)
            benchmark::RegisterBenchmark(("BM_CallModeProcess/" + e.tag).c_str(), CallModeProcess, e.bin)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(20);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<Executable> exes;
    if (const char* before = std::getenv("ORB_BINARY_BEFORE"); before && *before) exes.push_back({"before", before});
    exes.push_back({exes.empty() ? "current" : "after", binary_path()});
    const char* rounds = std::getenv("ORB_BENCH_ROUNDS");
    register_process_benchmarks(exes, rounds ? std::max(1, std::atoi(rounds)) : 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
