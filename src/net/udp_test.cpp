/*
 * Runs bind_udp and UdpListener against real loopback sockets. The first test provokes each kind
 * of bind failure and compares the wording; the second collects datagrams on the listener's thread
 * and looks at them after it has stopped. Ports come from the system through bound_port, so no
 * fixed port has to be free.
 */
#include "net/udp.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace orb::net {
namespace {

using namespace std::chrono_literals;

// Each text differs, so the message shows which branch of bind_udp produced it.
const BindTexts kTexts{"Bad address: ", "Port in use: ", "Not an address of this machine: ", "Cannot listen: "};

// Tries the condition every 2 ms and gives up after the limit, so a test waits only as long as it
// needs and still fails instead of hanging.
template <class Condition>
bool wait_until(Condition done, std::chrono::milliseconds limit = 5s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

void send_to(uint16_t port, const std::vector<uint8_t>& bytes) {
    // A new socket for each call, so the system picks the source port. A failed ASSERT leaves only
    // this helper, not the test that called it.
    Fd out(::socket(AF_INET, SOCK_DGRAM, 0));
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::sendto(out.get(), bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to),
              ssize_t(bytes.size()));
}

TEST(BindUdp, FailuresAreWordedAsTheModuleWordsThem) {
    // Port 0 lets the system choose. `held` stays open through the test, which keeps `taken`
    // occupied for the port-in-use case.
    auto held = bind_udp({.address = "127.0.0.1"}, kTexts);
    ASSERT_TRUE(held) << held.error();
    const uint16_t taken = bound_port(held.value());
    ASSERT_NE(taken, 0);

    struct Case {
        const char* name;
        UdpBind bind;
        BindTexts texts;
        std::string expected;
    };
    const BindTexts plain{nullptr, nullptr, nullptr, "Cannot listen: "};
    const Case cases[] = {
        {"not an address", {.address = "300.1.2.3"}, kTexts, "Bad address: 300.1.2.3"},
        {"a port another socket holds", {.address = "127.0.0.1", .port = taken}, kTexts,
         "Port in use: " + std::to_string(taken)},
        {"an address of another machine", {.address = "192.0.2.1"}, kTexts,
         "Not an address of this machine: 192.0.2.1"},
        {"without its own text, the system's", {.address = "192.0.2.1"}, plain,
         "Cannot listen: Cannot assign requested address"},
        {"a bad address without its own text", {.address = "nowhere"}, plain, "Cannot listen: nowhere"},
    };
    for (const auto& c : cases) {
        auto got = bind_udp(c.bind, c.texts);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error(), c.expected) << c.name;
    }
    // Two sockets that both ask to share a port may.
    auto first = bind_udp({.address = "127.0.0.1", .reuse_address = true}, kTexts);
    ASSERT_TRUE(first);
    // Binds to the very port the first socket was given; the flag has to be set on both.
    auto second = bind_udp({.address = "127.0.0.1", .port = bound_port(first.value()), .reuse_address = true}, kTexts);
    EXPECT_TRUE(second) << second.error();
}

TEST(UdpListener, HandsOverDatagramsMarksOversizedOnesAndStopsWhenItGoes) {
    auto socket = bind_udp({.address = "127.0.0.1"}, kTexts);
    ASSERT_TRUE(socket);
    // Read now, because the socket is moved into the listener below.
    const uint16_t port = bound_port(socket.value());

    struct Got {
        std::vector<uint8_t> bytes;
        std::string from;
        bool truncated;
    };
    // Declared outside the listener's scope, because its callbacks hold references to these until
    // the thread is joined.
    std::mutex mutex;
    std::vector<Got> got;
    std::atomic<int> idles{0};
    {
        auto listener = UdpListener::start(
            std::move(socket.value()), 8, "orb-test-in",
            [&](std::span<const uint8_t> bytes, const sockaddr_in& from, bool truncated) {
                std::lock_guard lock(mutex);
                got.push_back({{bytes.begin(), bytes.end()}, endpoint_text(from), truncated});
            },
            [&] { ++idles; }, 5ms);
        ASSERT_TRUE(listener) << listener.error();
        // Nothing has been sent yet, so two idle calls show that the 5 ms timeout repeats.
        EXPECT_TRUE(wait_until([&] { return idles.load() >= 2; })) << "silence never counted as idle";

        send_to(port, {1, 2, 3});
        send_to(port, std::vector<uint8_t>(20, 9));  // more than the 8-byte buffer
        send_to(port, {4});
        ASSERT_TRUE(wait_until([&] {
            // The callback appends on the listener's thread, so even reading the size needs the
            // lock.
            std::lock_guard lock(mutex);
            return got.size() == 3;
        }));
    }  // the listener stops here; a hang would time the test out

    // No lock from here on: the listener has joined its thread, so nothing else touches `got`.
    EXPECT_EQ(got[0].bytes, (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_FALSE(got[0].truncated);
    // rfind from position 0 is a starts-with test; the port after the colon is the system's choice
    // and cannot be foretold.
    EXPECT_EQ(got[0].from.rfind("127.0.0.1:", 0), 0u) << got[0].from;
    EXPECT_TRUE(got[1].truncated);
    // 20 bytes were sent, and the 8 that fit the buffer are handed over. The datagram after it
    // arrives whole, so the cut-off rest does not leak into the next read.
    EXPECT_EQ(got[1].bytes.size(), 8u);
    EXPECT_EQ(got[2].bytes, (std::vector<uint8_t>{4}));
    EXPECT_FALSE(got[2].truncated);
}

}  // namespace
}  // namespace orb::net
