// The listener against real senders: liblo's oscsend and raw UDP sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "osc_input/osc_input.h"
#include "osc_sender/osc_sender.h"

namespace orb::osc_input {
namespace {

using namespace std::chrono_literals;

// Collects what the callback delivers on the listener's thread so that the test thread can wait
// for it. The callback holds a pointer to this object, so it must outlive the listener: the tests
// declare it first, which destroys it last.
struct Received {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<Message, std::string>> messages;

    OscListener::OnMessage sink() {
        // The message is copied, because the listener's decoded packet is gone once its handler
        // returns.
        return [this](const Message& m, const std::string& sender) {
            std::lock_guard lock(mutex);
            messages.emplace_back(m, sender);
            cv.notify_all();
        };
    }
    // Counts messages since the start, not since the call, so one that came before the wait still
    // satisfies it. Returns false on timeout.
    bool wait_for(size_t n, std::chrono::milliseconds timeout = 3000ms) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, timeout, [&] { return messages.size() >= n; });
    }
};

// With the default port 0 the system picks a free port, which the tests read back with port(). A
// failed open is recorded and gives null, so callers assert the pointer before using it.
std::unique_ptr<OscListener> listen(Received& r, ListenOptions o = {}) {
    o.address = o.address.empty() ? "127.0.0.1" : o.address;
    auto opened = OscListener::open(o, r.sink());
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    return std::move(opened.value());
}

void send_udp(uint16_t port, const std::vector<uint8_t>& bytes) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::sendto(fd, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
}

TEST(OscListener, ReceivesWhatOscsendSends) {
    Received r;
    auto l = listen(r, {.address = "127.0.0.1"});
    ASSERT_TRUE(l);
    // The tag T takes no value on the command line, so four tags go with three values.
    const std::string cmd =
        "oscsend 127.0.0.1 " + std::to_string(l->port()) + " /show/go isfT 42 'two words' 0.5 > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    ASSERT_TRUE(r.wait_for(1));
    const auto& [m, sender] = r.messages[0];
    EXPECT_EQ(to_json(m).dump(),
              R"({"address":"/show/go","args":[{"type":"int","value":42},{"type":"string","value":"two words"},)"
              R"({"type":"float","value":0.5},{"type":"boolean","value":true}]})");
    // The sending port is picked by the system, so only the address part can be compared.
    EXPECT_EQ(sender.rfind("127.0.0.1:", 0), 0u) << sender;
    EXPECT_EQ(l->stats().messages, 1u);
}

TEST(OscListener, CountsBadPacketsAndKeepsListening) {
    Received r;
    auto l = listen(r);
    ASSERT_TRUE(l);
    send_udp(l->port(), {'/', 'a', 'b'});
    // At 35000 bytes this is below kMaxDatagram, so the decoder refuses it, not the truncation
    // branch.
    send_udp(l->port(), std::vector<uint8_t>(70000 / 2, 'x'));
    send_udp(l->port(), osc::encode_message("/after", {}));
    ASSERT_TRUE(r.wait_for(1));
    EXPECT_EQ(r.messages[0].first.address, "/after");
    // One thread handles datagrams as they arrive, so both bad ones are counted before "/after" is
    // delivered.
    EXPECT_EQ(l->stats().malformed, 2u);
}

TEST(OscListener, AFloodIsBoundedAndCounted) {
    Received r;
    auto l = listen(r, {.max_messages_per_second = 50});
    ASSERT_TRUE(l);
    const auto packet = osc::encode_message("/flood", {int32_t(1)});
    for (int i = 0; i < 400; ++i) send_udp(l->port(), packet);
    // Polls the packet counter, since dropped messages never reach the callback. Within one window
    // 50 messages pass and 350 are dropped.
    const auto deadline = std::chrono::steady_clock::now() + 3s;
    while (l->stats().packets < 400 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    const auto s = l->stats();
    EXPECT_EQ(s.packets, 400u);
    // Sending takes far less than a second here, but a slow machine may
    // straddle a window boundary: at most two windows' worth get through.
    EXPECT_GE(s.messages, 50u);
    EXPECT_LE(s.messages, 100u);
    // Each packet carries one message, so passed and dropped add up to the packets.
    EXPECT_EQ(s.messages + s.dropped, 400u);
}

TEST(OscListener, RefusesBadBindingsClearly) {
    Received r;
    auto first = listen(r);
    ASSERT_TRUE(first);
    struct Case {
        ListenOptions options;
        std::string error;
    };
    const std::vector<Case> cases = {
        {{.address = "127.0.0.1", .port = first->port()}, kPortInUseText + std::to_string(first->port())},
        {{.address = "not-an-address", .port = 9000}, std::string(kBadBindAddressText) + "not-an-address"},
        {{.address = "192.0.2.77", .port = 9000}, std::string(kAddressNotHereText) + "192.0.2.77"},
    };
    for (const auto& c : cases) {
        auto opened = OscListener::open(c.options, r.sink());
        ASSERT_FALSE(opened) << c.error;
        EXPECT_EQ(opened.error(), c.error);
    }
}

}  // namespace
}  // namespace orb::osc_input
