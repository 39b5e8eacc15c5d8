// Round trip of a no-op command (stop_all_audio while nothing plays) through
// the three ways in: the dispatcher in-process, browser mode's WebSocket, and
// call mode (one process per call). The executable is found next to this
// benchmark's build folder or through ORB_BINARY.
#include <utility>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <benchmark/benchmark.h>
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "app/command_table.h"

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
    orb::dmx::DmxRecorderState dmx;
    orb::audio::AudioEngine audio;
    orb::osc::OscSender osc;
    orb::bridge::Dispatcher dispatcher(runtime.get_executor());
    orb::app::CoreContext context{events, dmx, audio, osc};
    orb::app::register_commands(dispatcher, context);
    const auto args = orb::bridge::Json::object();
    for (auto _ : state) {
        bool ok = false;
        dispatcher.call("stop_all_audio", args, [&](orb::bridge::Answer a) { ok = !a.failed(); });
        benchmark::DoNotOptimize(ok);
    }
}
BENCHMARK(BM_DispatcherNoop);

// A browser-mode server in a child process, for the WebSocket round trip.
struct Server {
    pid_t pid = -1;
    std::string host, port, token;

    bool start() {
        int out[2];
        if (pipe(out) != 0) return false;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            std::string bin = binary_path();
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

void BM_WebSocketRoundTrip(benchmark::State& state) {
    Server server;
    if (!server.start()) {
        state.SkipWithError("could not start browser mode");
        return;
    }
    boost::asio::io_context io;
    tcp::resolver resolver(io);
    beast::websocket::stream<tcp::socket> ws(io);
    boost::asio::connect(ws.next_layer(), resolver.resolve(server.host, server.port));
    ws.handshake(server.host + ":" + server.port, "/bridge?token=" + server.token);
    ws.text(true);
    beast::flat_buffer buffer;
    int id = 0;
    for (auto _ : state) {
        std::string request = R"({"id":)" + std::to_string(++id) + R"(,"cmd":"stop_all_audio","args":{}})";
        ws.write(boost::asio::buffer(request));
        // Skip events (log lines) until our answer arrives.
        for (;;) {
            buffer.clear();
            ws.read(buffer);
            std::string text = beast::buffers_to_string(buffer.data());
            if (text.rfind(R"({"id":)", 0) == 0) break;
        }
    }
    ws.close(beast::websocket::close_code::normal);
}
BENCHMARK(BM_WebSocketRoundTrip)->UseRealTime();

void BM_CallModeProcess(benchmark::State& state) {
    std::string command = binary_path() + " call stop_all_audio > /dev/null 2>&1";
    for (auto _ : state) {
        int rc = std::system(command.c_str());
        if (rc != 0) state.SkipWithError("call mode failed");
    }
}
BENCHMARK(BM_CallModeProcess)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
