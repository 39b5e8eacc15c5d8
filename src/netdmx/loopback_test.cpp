// Output and input over the loopback interface, with real sockets.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "netdmx/netdmx.h"

namespace orb::netdmx {
namespace {

using namespace std::chrono_literals;

// Waits up to two seconds for `ok`.
template <class F>
bool eventually(F ok) {
    // 400 checks 5 ms apart make up the two seconds. A condition that holds early returns at once,
    // so a passing test rarely uses the full wait.
    for (int i = 0; i < 400; ++i) {
        if (ok()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // Checks once more after the last sleep, so a condition that came true during it still counts.
    return ok();
}

OutputTarget target(Protocol p, uint32_t universe, std::string interface_name, std::string destination) {
    OutputTarget t;
    t.protocol = p;
    t.universe = universe;
    t.interface_name = std::move(interface_name);
    t.destination = std::move(destination);
    return t;
}

// Aims at the port the receiver really got, since listen() leaves that choice to the system. The
// destination is plain unicast, so the tests need neither broadcast nor multicast. The priority
// has an effect for sACN only.
OutputTarget to(const NetworkInput& in, Protocol p, uint32_t universe, uint8_t priority = 100) {
    OutputTarget t = target(p, universe, "", "127.0.0.1");
    t.priority = priority;
    t.port = in.port();
    return t;
}

InputSource source(Protocol p, uint32_t universe, std::string interface_name = "") {
    InputSource s;
    s.protocol = p;
    s.universe = universe;
    s.interface_name = std::move(interface_name);
    return s;
}

// Reports a failed open through ADD_FAILURE, because the ASSERT macros can only be used in
// functions that return void.
std::unique_ptr<NetworkInput> listen(Protocol p, uint32_t universe, InputOptions options = {}) {
    InputSource s = source(p, universe);
    s.port = 0;  // a free port, so that tests never meet a real sender
    auto opened = NetworkInput::open(s, options);
    if (!opened) {
        ADD_FAILURE() << opened.error();
        return nullptr;
    }
    return std::move(opened.value());
}

// Channels count from 1, as on a desk: {512, 7} sets index 511. Unlisted channels stay 0, so
// comparing with the result also proves that nothing else was lit.
Levels levels(std::initializer_list<std::pair<size_t, uint8_t>> set) {
    Levels l{};
    for (auto [channel, v] : set) l[channel - 1] = v;
    return l;
}

// Sends one datagram from a short-lived socket, bypassing NetworkOutput, so no keep-alive and no
// termination follows it.
void send_raw(uint16_t port, const std::vector<uint8_t>& bytes) {
    int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(port);
    inet_pton(AF_INET, "127.0.0.1", &dest.sin_addr);
    ::sendto(raw, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest);
    ::close(raw);
}

OutputOptions named(const char* name, uint8_t id) {
    OutputOptions o;
    o.source_name = name;
    o.cid.fill(id);
    return o;
}

TEST(NetworkDmx, ArtNetAndSacnCarryAUniverseThroughLoopback) {
    for (Protocol p : {Protocol::artnet, Protocol::sacn}) {
        auto in = listen(p, 5);
        NetworkOutput out(named("desk", 1));
        // These land at indexes 0, 255 and 511, so a frame that is shifted by one or cut short
        // would not compare equal.
        const Levels sent = levels({{1, 255}, {256, 128}, {512, 7}});
        auto result = out.send(to(*in, p, 5), sent);
        ASSERT_TRUE(result) << protocol_name(p) << ": " << result.error();
        EXPECT_TRUE(eventually([&] { return in->levels() == sent; })) << protocol_name(p);
        const auto st = in->status();
        ASSERT_EQ(st.senders.size(), 1u);
        // Compares only the start, because the number after the colon is the sender's own port and
        // differs from run to run.
        EXPECT_EQ(st.senders[0].address.rfind("127.0.0.1:", 0), 0u);
        // build_artdmx takes no source name, so only sACN has one to check.
        if (p == Protocol::sacn) {
            EXPECT_EQ(st.senders[0].name, "desk");
        }
    }
}

TEST(NetworkDmx, SacnMergesByPriorityThenHighestLevelAndHonoursTermination) {
    auto in = listen(Protocol::sacn, 9);
    // Held by pointer so that the test can destroy this sender while B keeps running.
    auto a = std::make_unique<NetworkOutput>(named("A", 0xa));
    NetworkOutput b(named("B", 0xb));
    NetworkOutput c(named("C", 0xc));
    // Channel 1 must come from A (200 over 50) and channel 2 from B (90 over 10). Neither sender
    // alone gives that frame, so both must have been merged.
    ASSERT_TRUE(a->send(to(*in, Protocol::sacn, 9, 100), levels({{1, 200}, {2, 10}})));
    ASSERT_TRUE(b.send(to(*in, Protocol::sacn, 9, 100), levels({{1, 50}, {2, 90}})));
    EXPECT_TRUE(eventually([&] { return in->levels() == levels({{1, 200}, {2, 90}}); })) << "equal priority: HTP";

    // Priority 150 beats 100 as a whole, not channel by channel: channels 1 and 2 fall to 0
    // although C sends nothing higher there.
    ASSERT_TRUE(c.send(to(*in, Protocol::sacn, 9, 150), levels({{3, 1}})));
    EXPECT_TRUE(eventually([&] { return in->levels() == levels({{3, 1}}); })) << "a higher priority takes over";
    auto st = in->status();
    // Outranked senders stay listed. Only C has its levels in the result.
    EXPECT_EQ(st.senders.size(), 3u);
    EXPECT_EQ(std::count_if(st.senders.begin(), st.senders.end(), [](auto& s) { return s.merged; }), 1);

    c.stop();  // stream-terminated packets: C leaves at once, not after the time-out
    EXPECT_TRUE(eventually([&] { return in->levels() == levels({{1, 200}, {2, 90}}); }));
    EXPECT_GE(c.stats().terminations, 3u);
    a.reset();  // ending the program ends its streams too
    EXPECT_TRUE(eventually([&] { return in->levels() == levels({{1, 50}, {2, 90}}); }));
}

TEST(NetworkDmx, ArtNetMergesTwoSendersAndIgnoresAThird) {
    auto in = listen(Protocol::artnet, 300);
    NetworkOutput a, b, c;
    ASSERT_TRUE(a.send(to(*in, Protocol::artnet, 300), levels({{1, 10}, {2, 200}})));
    // A has to be known before B sends, and B merged before C sends, so that C is certain to be
    // the third sender.
    ASSERT_TRUE(eventually([&] { return in->status().senders.size() == 1; }));
    ASSERT_TRUE(b.send(to(*in, Protocol::artnet, 300), levels({{1, 90}})));
    ASSERT_TRUE(eventually([&] { return in->levels() == levels({{1, 90}, {2, 200}}); }));
    // Read before C sends, so that a later rise can be put down to its packet.
    const auto ignored = in->status().ignored;
    ASSERT_TRUE(c.send(to(*in, Protocol::artnet, 300), levels({{5, 255}})));
    EXPECT_TRUE(eventually([&] { return in->status().ignored > ignored; }));
    EXPECT_EQ(in->levels(), levels({{1, 90}, {2, 200}}));
}

TEST(NetworkDmx, UnchangedUniversesAreResentAndSilentSendersDropOut) {
    OutputOptions fast = named("keep", 3);
    // About seven resends fit into the 300 ms time-out, so one late resend does not drop the
    // sender.
    fast.sacn_keepalive = 40ms;
    InputOptions quick;
    quick.sacn_timeout = 300ms;
    auto in = listen(Protocol::sacn, 1, quick);
    {
        // The inner scope destroys the output and so ends its stream. Channel 4 would otherwise
        // still be in the merge when the raw sender starts.
        NetworkOutput out(fast);
        ASSERT_TRUE(out.send(to(*in, Protocol::sacn, 1), levels({{4, 44}})));
        const uint64_t first = in->updates();
        std::this_thread::sleep_for(500ms);  // longer than the receiver's time-out
        // About twelve resends fall due in 500 ms; asking for five leaves room for a slow machine.
        EXPECT_GE(out.stats().keepalives, 5u);
        EXPECT_GT(in->updates(), first);
        EXPECT_EQ(in->levels(), levels({{4, 44}})) << "the keep-alive held the look";
    }
    // A sender that falls silent without terminating its stream counts
    // until the time-out, then no longer.
    SacnData once;
    once.cid.fill(6);
    once.universe = 1;
    once.levels.assign(512, 0);
    // Index 1 is channel 2, which is what the check below expects.
    once.levels[1] = 2;
    send_raw(in->port(), build_sacn(once));
    // The level must be seen first, or the check for an all-zero frame could pass before the
    // packet had even arrived.
    ASSERT_TRUE(eventually([&] { return in->levels() == levels({{2, 2}}); }));
    EXPECT_TRUE(eventually([&] { return in->levels() == Levels{}; }));
}

TEST(NetworkDmx, ChangingTheDestinationEndsTheOldStream) {
    auto first = listen(Protocol::sacn, 2);
    // Both inputs take the same universe and differ only in port. The port is part of the session
    // key, so the second send opens a new session.
    auto second = listen(Protocol::sacn, 2);
    NetworkOutput out(named("move", 5));
    ASSERT_TRUE(out.send(to(*first, Protocol::sacn, 2), levels({{1, 1}})));
    // Without this wait the later check for an empty list could pass before the first stream was
    // ever received.
    ASSERT_TRUE(eventually([&] { return first->status().senders.size() == 1; }));
    ASSERT_TRUE(out.send(to(*second, Protocol::sacn, 2), levels({{1, 2}})));
    // The default sACN time-out of 2500 ms is longer than the two seconds waited here, so it is
    // the termination packets that must empty the list.
    EXPECT_TRUE(eventually([&] { return first->status().senders.empty(); }));
    EXPECT_TRUE(eventually([&] { return second->levels() == levels({{1, 2}}); }));
}

TEST(NetworkDmx, BadSettingsAreRefusedWithATextAndSendNothing) {
    NetworkOutput out;
    // The refused universes sit just outside the ranges: 32768 is one above Art-Net's highest, 0
    // and 64000 lie on either side of sACN's 1..63999.
    struct Case {
        OutputTarget target;
        const char* starts;
    } cases[] = {
        {target(Protocol::artnet, 32768, "", "127.0.0.1"), kBadUniverseText},
        {target(Protocol::sacn, 0, "", "127.0.0.1"), kBadUniverseText},
        {target(Protocol::sacn, 64000, "", ""), kBadUniverseText},
        {target(Protocol::artnet, 1, "", "stage.local"), kBadDestinationText},
        {target(Protocol::artnet, 1, "no-such-if0", ""), kInterfaceMissingText},
        {target(Protocol::sacn, 1, "no-such-if0", ""), kInterfaceMissingText},
        {target(Protocol::artnet, 1, "", ""), kBroadcastNeedsInterfaceText},
        // lo is there and up, but a broadcast on it never leaves the machine.
        {target(Protocol::artnet, 1, "lo", ""), kLoopbackBroadcastText},
        {[] {
             auto t = target(Protocol::sacn, 1, "", "127.0.0.1");
             t.priority = 250;
             return t;
         }(),
         kBadPriorityText},
    };
    for (auto& c : cases) {
        auto result = out.send(c.target, Levels{});
        ASSERT_FALSE(result) << c.starts;
        // The texts end with the offending value, so only their fixed beginning is compared.
        EXPECT_EQ(result.error().rfind(c.starts, 0), 0u) << result.error();
    }
    // Some cases, such as the host name, fail only after a socket has been opened, so the counter
    // is what shows that no datagram left.
    EXPECT_EQ(out.stats().packets, 0u);

    auto refused = NetworkInput::open(source(Protocol::artnet, 40000));
    EXPECT_FALSE(refused);
    auto missing = NetworkInput::open(source(Protocol::sacn, 1, "no-such-if0"));
    EXPECT_FALSE(missing);
}

TEST(NetworkDmx, APortHeldByAnotherProgramIsReported) {
    int blocker = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The bind above asked for port 0, so the system picked a free one; this reads back which.
    socklen_t len = sizeof a;
    getsockname(blocker, reinterpret_cast<sockaddr*>(&a), &len);
    InputSource held = source(Protocol::artnet, 1);
    held.port = ntohs(a.sin_port);
    auto opened = NetworkInput::open(held);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().rfind(kPortInUseText, 0), 0u) << opened.error();
    ::close(blocker);
}

TEST(NetworkDmx, AFloodOfBadPacketsIsCountedAndGoodOnesStillArrive) {
    auto in = listen(Protocol::sacn, 4);
    int raw = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in dest{};
    dest.sin_family = AF_INET;
    dest.sin_port = htons(in->port());
    inet_pton(AF_INET, "127.0.0.1", &dest.sin_addr);
    std::vector<uint8_t> junk(2000);
    size_t sent = 0;
    for (int i = 0; i < 5000; ++i) {
        // Lengths run from 1 to 1999 bytes: i = 0 gives 1, i = 1 gives 38, i = 54 gives 1999. As
        // 37 and 1999 share no factor, 5000 rounds reach every length in between.
        junk.resize(size_t(i * 37 % 1999 + 1));
        for (size_t k = 0; k < junk.size(); ++k) junk[k] = uint8_t(k * i);
        if (::sendto(raw, junk.data(), junk.size(), 0, reinterpret_cast<sockaddr*>(&dest), sizeof dest) > 0) ++sent;
    }
    // A wrong universe and a preview packet are ignored too.
    SacnData other;
    other.universe = 5;
    other.levels.assign(512, 9);
    send_raw(in->port(), build_sacn(other));
    other.preview = true;
    // The same packet now has the right universe, which leaves the preview flag as the reason to
    // ignore it.
    other.universe = 4;
    ::close(raw);
    send_raw(in->port(), build_sacn(other));
    // Asks only for some ignored packets, because UDP may drop part of such a flood before it is
    // read.
    EXPECT_TRUE(eventually([&] { return in->status().ignored > 0; }));

    NetworkOutput out;
    ASSERT_TRUE(out.send(to(*in, Protocol::sacn, 4), levels({{10, 10}})));
    EXPECT_TRUE(eventually([&] { return in->levels() == levels({{10, 10}}); }));
    // Just the real output is listed; the senders of ignored packets take no place.
    EXPECT_EQ(in->status().senders.size(), 1u);
    EXPECT_GT(sent, 0u);
}

TEST(NetworkDmx, TheSourceIdStaysTheSameAcrossRunsAndABrokenFileIsReplaced) {
    // The process id keeps test runs that overlap out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("orb-cid-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / kCidFileName;
    const Cid first = persistent_cid(file);
    EXPECT_NE(first, Cid{});
    // The upper half of byte 6 holds the UUID version: 0x4a shifted right by four gives 4.
    EXPECT_EQ(first[6] >> 4, 4) << "a version 4 UUID";
    EXPECT_EQ(persistent_cid(file), first);
    // The second text has the full 32 characters but is not hex, and the last one is too short.
    for (const char* broken : {"", "not hex at all, not hex at all!!", "00000000000000000000000000000000", "abc"}) {
        std::ofstream(file) << broken;
        const Cid fresh = persistent_cid(file);
        EXPECT_NE(fresh, Cid{}) << broken;
        // Reading again shows that the new id was written to the file and not merely returned.
        EXPECT_EQ(persistent_cid(file), fresh) << broken;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace orb::netdmx
