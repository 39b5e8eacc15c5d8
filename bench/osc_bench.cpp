// Cost of one OSC message: encoding alone, and a whole send_osc_message call
// (socket, bind, resolve, send, close, success line) to a local UDP socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include <benchmark/benchmark.h>

#include "osc_sender/osc_sender.h"

namespace {

using orb::osc::OscArg;

// A typical cue: address plus one argument of each kind.
std::vector<OscArg> typical_args() {
    return {{"int", 12}, {"float", 0.75}, {"string", "scene/intro"}, {"boolean", true}};
}

void BM_ConvertAndEncode(benchmark::State& state) {
    const std::vector<OscArg> args = typical_args();
    for (auto _ : state) {
        auto converted = orb::osc::convert_args(args);
        auto bytes = orb::osc::encode_message("/lx/cue/go", converted.value());
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_ConvertAndEncode);

void BM_EncodeMessage(benchmark::State& state) {
    const auto values = orb::osc::convert_args(typical_args()).value();
    for (auto _ : state) {
        auto bytes = orb::osc::encode_message("/lx/cue/go", values);
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(BM_EncodeMessage);

// Sends to a socket of our own on 127.0.0.1 and drains it as we go, so the
// receive buffer never fills. The success line goes to /dev/null while the
// loop runs; writing it stays part of the measured cost.
void BM_SendOscMessage(benchmark::State& state) {
    int rx = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(rx, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&a), &len);

    orb::osc::SendOscRequest request{"127.0.0.1", ntohs(a.sin_port), "/lx/cue/go", typical_args()};

    std::cout.flush();
    int saved_stdout = ::dup(STDOUT_FILENO);
    int null_fd = ::open("/dev/null", O_WRONLY);
    ::dup2(null_fd, STDOUT_FILENO);

    char buf[512];
    int64_t failures = 0;
    for (auto _ : state) {
        if (!orb::osc::send_osc_message(request)) ++failures;
        while (::recv(rx, buf, sizeof buf, 0) > 0) {
        }
    }

    std::cout.flush();
    ::dup2(saved_stdout, STDOUT_FILENO);
    ::close(saved_stdout);
    ::close(null_fd);
    ::close(rx);
    if (failures) state.SkipWithError("send_osc_message failed");
}
BENCHMARK(BM_SendOscMessage)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
