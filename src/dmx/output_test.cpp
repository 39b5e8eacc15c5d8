// send_dmx against pseudo-terminal interfaces, through the real serial port.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "dmx/dmx.h"
#include "dmx/test_runtime.h"
#include "enttec/testing/enttec_simulator.h"
#include "enttec/testing/test_log.h"

namespace orb::dmx {
namespace {

using enttec::testing::Bytes;
using enttec::testing::EnttecSimulator;
using testing::TestRuntime;

// The real opener, counting how often each path is opened.
class CountingOpener {
public:
    // The returned opener captures this object, so it must outlive every state built from these
    // options.
    DmxOptions options() {
        DmxOptions o;
        o.open_device = [this](const std::string& path) {
            std::lock_guard lock(mutex_);
            // Counted before the open is tried, so failed attempts count too. The lock is held
            // through the open itself.
            ++opens_[path];
            return enttec::EnttecDevice::open(path);
        };
        return o;
    }
    // Gives 0 for a path that was never asked for, without adding it to the map.
    int opens(const std::string& path) const {
        std::lock_guard lock(mutex_);
        auto it = opens_.find(path);
        return it == opens_.end() ? 0 : it->second;
    }
    int total() const {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& [path, count] : opens_) n += count;
        return n;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, int> opens_;
};

// Each test gets a fresh state, so the output slot starts empty. Member order matters: the state
// keeps a callback into the opener, so the opener is declared first and destroyed last.
class SendDmx : public ::testing::Test {
protected:
    // Runs one call to its end on universe 1 without network settings, so calls made this way
    // follow each other strictly.
    bridge::Answer send(const std::string& source_id, Bytes data) {
        return runtime.run(send_dmx(SendDmxRequest{source_id, 1, std::move(data), {}}, state));
    }
    static std::string id(const EnttecSimulator& sim) { return "serial-" + sim.path(); }
    // Probes by opening the port a second time, which fails while another holder has it. A probe
    // that succeeds closes its device at once, and it bypasses the opener, so the open counts stay
    // untouched.
    static bool port_is_held(const EnttecSimulator& sim) { return !enttec::EnttecDevice::open(sim.path()).ok(); }

    CountingOpener opener;
    DmxState state{opener.options()};
    TestRuntime runtime;
};

// The prefix must match exactly and at the start: "serial" lacks the dash, "Serial-" differs in
// case and "x-serial-" has it too late. Such ids answer success before the trace line and the
// opener are reached.
TEST_F(SendDmx, IdsThatNameNoSerialPortAreAcceptedAndDropped) {
    // Log checks compare a count before and after, so lines left by earlier tests do not matter.
    const size_t traces_before = enttec::testing::log_lines_containing("send_dmx called with").size();
    for (const char* source : {"dmx-sim-1", "dmx-loop-1", "", "serial", "Serial-/dev/null", "x-serial-/dev/null"}) {
        bridge::Answer answer = send(source, Bytes(512, 255));
        EXPECT_FALSE(answer.failed()) << source << ": " << answer.error();
    }
    EXPECT_EQ(opener.total(), 0);
    EXPECT_EQ(enttec::testing::log_lines_containing("send_dmx called with").size(), traces_before);
}

// An id equal to the prefix still counts as a serial id; cutting the prefix leaves "", which goes
// to the opener like any other path. Hence the error has nothing between "port " and the colon.
TEST_F(SendDmx, SerialPrefixAloneTriesTheEmptyPath) {
    bridge::Answer answer = send("serial-", Bytes{1});
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), "Failed to open port : No such file or directory");
    EXPECT_EQ(opener.opens(""), 1);
}

// Only one prefix is cut, so "serial-serial-/dev/orb-missing" asks for "serial-/dev/orb-missing",
// a relative path.
TEST_F(SendDmx, ThePathIsEverythingAfterTheFirstPrefix) {
    bridge::Answer answer = send("serial-serial-/dev/orb-missing", Bytes{1});
    ASSERT_TRUE(answer.failed());
    EXPECT_EQ(answer.error(), "Failed to open port serial-/dev/orb-missing: No such file or directory");
}

TEST_F(SendDmx, SendsAlways512ChannelsPaddedOrCut) {
    struct Case {
        size_t length;
        size_t kept;
    };
    EnttecSimulator sim;
    // The empty frame follows the 600-byte one on purpose: it must arrive as 512 zeros, with
    // nothing left over from the frame before.
    const Case cases[] = {{3, 3}, {600, 512}, {0, 0}, {512, 512}, {511, 511}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        Bytes data(cases[i].length);
        // Values run from 1 to 250 and start over (index 249 gives 250, index 250 gives 1), so no
        // data byte is 0 and padding cannot be mistaken for data.
        for (size_t k = 0; k < data.size(); ++k) data[k] = static_cast<uint8_t>(k % 250 + 1);
        ASSERT_FALSE(send(id(sim), data).failed());
        // Message i can be read only once i + 1 messages have arrived, as the simulator receives
        // them apart from the call.
        ASSERT_TRUE(sim.wait_for_messages(i + 1, std::chrono::seconds(2)));

        Bytes expected(513, 0);  // start code, then the channels
        std::copy_n(data.begin(), cases[i].kept, expected.begin() + 1);
        const auto message = sim.messages().at(i);
        EXPECT_EQ(message.label, 6);
        EXPECT_EQ(message.data, expected) << "data of length " << cases[i].length;
    }
    // Five frames of different lengths share one open; the length plays no part in whether the
    // slot is reused.
    EXPECT_EQ(opener.opens(sim.path()), 1);
}

TEST_F(SendDmx, TheSlotFollowsThePortAskedFor) {
    EnttecSimulator p;
    EnttecSimulator q;

    // Same port twice: one open, both frames.
    ASSERT_FALSE(send(id(p), Bytes{1}).failed());
    ASSERT_FALSE(send(id(p), Bytes{2}).failed());
    EXPECT_EQ(opener.opens(p.path()), 1);
    ASSERT_TRUE(p.wait_for_messages(2, std::chrono::seconds(2)));
    EXPECT_TRUE(port_is_held(p));

    // Another port: it is opened, and the first one is let go.
    ASSERT_FALSE(send(id(q), Bytes{3}).failed());
    EXPECT_EQ(opener.opens(q.path()), 1);
    // Storing the new device in the slot destroys the old one, which closes its port.
    EXPECT_FALSE(port_is_held(p));
    EXPECT_TRUE(port_is_held(q));

    // A port that fails to open leaves the cached device where it was.
    bridge::Answer failed = send("serial-/dev/orb-missing", Bytes{4});
    ASSERT_TRUE(failed.failed());
    EXPECT_EQ(failed.error(), "Failed to open port /dev/orb-missing: No such file or directory");
    // The slot is changed only after an open succeeds, so the failed request leaves both the
    // device and its path in place.
    EXPECT_TRUE(port_is_held(q));
    ASSERT_FALSE(send(id(q), Bytes{5}).failed());
    EXPECT_EQ(opener.opens(q.path()), 1) << "the cached device is reused";
    ASSERT_TRUE(q.wait_for_messages(2, std::chrono::seconds(2)));
    // Index 0 is the start code, so channel 1 is at index 1.
    EXPECT_EQ(q.messages().back().data.at(1), 5);
}

// A failed open leaves nothing behind that would block a retry: the slot still has no device, so
// the next call opens the path again.
TEST_F(SendDmx, AFailedOpenIsTriedAgainOnTheNextCall) {
    EnttecSimulator sim;
    {
        // Someone else (the recorder, say) has the interface open.
        auto other = enttec::EnttecDevice::open(sim.path());
        ASSERT_TRUE(other.ok());
        bridge::Answer busy = send(id(sim), Bytes{1});
        ASSERT_TRUE(busy.failed());
        EXPECT_EQ(busy.error(), "Failed to open port " + sim.path() + ": Device or resource busy");
    }
    EXPECT_FALSE(send(id(sim), Bytes{1}).failed());
    // One refused and one successful attempt; the other holder opened its device directly and is
    // not counted.
    EXPECT_EQ(opener.opens(sim.path()), 2);
    EXPECT_TRUE(sim.wait_for_messages(1, std::chrono::seconds(2)));
}

TEST_F(SendDmx, AnInterfacePluggedBackUnderTheSamePathTakesFramesAgain) {
    // The device id names a link, as a udev rule's stable name does; the
    // interface behind it goes away and comes back as another terminal.
    const auto dir = std::filesystem::temp_directory_path() / ("orb-dmx-replug-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto link = (dir / "dmx0").string();
    auto point_at = [&](const EnttecSimulator& sim) {
        // A symlink cannot be created over an existing one, so the old link goes first; removing a
        // missing one is no error.
        std::filesystem::remove(link);
        std::filesystem::create_symlink(sim.path(), link);
    };
    auto count = [&](const std::string& text) { return enttec::testing::log_lines_containing(text).size(); };
    const size_t lost_before = count("stopped taking frames"), back_before = count("The DMX interface is back");

    auto first = std::make_unique<EnttecSimulator>();
    point_at(*first);
    ASSERT_FALSE(send("serial-" + link, Bytes{1}).failed());
    ASSERT_TRUE(first->wait_for_messages(1, std::chrono::seconds(2)));

    // The slot still holds the first terminal, so the next send reuses it and fails in the write,
    // not in the open. That failure empties the slot and marks it lost.
    first->hang_up();
    bridge::Answer write_failed = send("serial-" + link, Bytes{2});
    EXPECT_TRUE(write_failed.failed());
    // Unplugged: every frame tries the path again and says why it cannot.
    first.reset();
    bridge::Answer open_failed = send("serial-" + link, Bytes{3});
    ASSERT_TRUE(open_failed.failed());
    EXPECT_TRUE(open_failed.error().starts_with(std::string(enttec::kOpenErrorPrefix) + " " + link));

    EnttecSimulator second;
    point_at(second);
    EXPECT_FALSE(send("serial-" + link, Bytes{4}).failed());
    ASSERT_TRUE(second.wait_for_messages(1, std::chrono::seconds(2)));
    EXPECT_EQ(second.last_message().data.at(1), 4);
    // Frame 1 opens the link, frame 2 fails on the held device, frame 3 tries an open that fails
    // and frame 4 opens the second terminal: three attempts.
    EXPECT_EQ(opener.opens(link), 3);
    // Once each way in the log, not once per frame.
    EXPECT_EQ(count("stopped taking frames"), lost_before + 1);
    // The lost mark survives the failed open of frame 3, because the path is unchanged, and is
    // cleared by frame 4, the first write that works again.
    EXPECT_EQ(count("The DMX interface is back"), back_before + 1);
    std::filesystem::remove_all(dir);
}

// The trace is written before the port is opened and before the data is copied, so a failing open
// is logged too and 600 bytes are reported as 600, not 512.
TEST_F(SendDmx, TracesEveryCallForASerialIdWithTheLengthBeforeCutting) {
    EnttecSimulator sim;
    auto count = [&](const std::string& text) { return enttec::testing::log_lines_containing(text).size(); };
    const std::string full = "[TRACE] [DMX] send_dmx called with 512 bytes for " + sim.path();
    const std::string long_frame = "[TRACE] [DMX] send_dmx called with 600 bytes for " + sim.path();
    const std::string missing = "[TRACE] [DMX] send_dmx called with 512 bytes for /dev/orb-missing";
    const size_t full_before = count(full), long_before = count(long_frame), missing_before = count(missing);

    ASSERT_FALSE(send(id(sim), Bytes(512, 9)).failed());
    ASSERT_FALSE(send(id(sim), Bytes(600, 9)).failed());
    ASSERT_TRUE(send("serial-/dev/orb-missing", Bytes(512, 9)).failed());

    EXPECT_EQ(count(full), full_before + 1);
    EXPECT_EQ(count(long_frame), long_before + 1);
    EXPECT_EQ(count(missing), missing_before + 1);
}

// Calls in flight at the same time, for two ports: every frame arrives whole,
// each port keeps one open device for its run of calls.
TEST_F(SendDmx, ConcurrentCallsAreSerialisedCompletely) {
    EnttecSimulator p;
    EnttecSimulator q;
    // Calls 0 to 29 go to the first port and 30 to 59 to the second. Each fills its frame with its
    // own number, so bytes of two calls in one frame would show.
    constexpr int kCalls = 60;
    std::vector<std::future<bridge::Answer>> answers;
    for (int i = 0; i < kCalls; ++i)
        answers.push_back(runtime.start(send_dmx(SendDmxRequest{id(i < kCalls / 2 ? p : q), 1, Bytes(512, static_cast<uint8_t>(i)), {}}, state)));
    for (auto& a : answers) {
        // The bounded wait turns a call that never gets the slot's lock into a failure instead of
        // a hang.
        ASSERT_EQ(a.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_FALSE(a.get().failed());
    }
    ASSERT_TRUE(p.wait_for_messages(kCalls / 2, std::chrono::seconds(2)));
    ASSERT_TRUE(q.wait_for_messages(kCalls / 2, std::chrono::seconds(2)));
    for (const EnttecSimulator* sim : {&p, &q}) {
        EXPECT_EQ(sim->framing_errors(), 0u);
        for (const auto& m : sim->messages()) {
            ASSERT_EQ(m.data.size(), 513u);
            // Compares all 512 channels with the first one; the order in which frames arrive is
            // not checked.
            EXPECT_EQ(Bytes(m.data.begin() + 1, m.data.end()), Bytes(512, m.data[1])) << "a frame was interleaved";
        }
    }
}

// Network outputs, heard by a listener on the protocol's own port.
TEST_F(SendDmx, NetworkOutputsSendTheUniverseAndEndTheStreamWhenAnotherOutputTakesOver) {
    // The listener is opened before the send, since a UDP packet sent with nobody listening is
    // lost.
    netdmx::InputSource source;
    source.protocol = netdmx::Protocol::sacn;
    source.universe = 9;
    auto opened = netdmx::NetworkInput::open(source);
    ASSERT_TRUE(opened) << opened.error();
    auto& listener = *opened.value();

    // The unicast loopback destination keeps the test independent of multicast routes, and 150
    // must come back as the sender's priority.
    SendDmxRequest request{kSacnId, 9, {0, 128, 255}, NetworkSettings{"", "127.0.0.1", 150}};
    ASSERT_FALSE(runtime.run(send_dmx(request, state)).failed());
    // Polls channel 2 for about a second, 200 looks 5 ms apart, because the packet arrives some
    // time after the send returns.
    auto arrived = [&](uint8_t second) {
        for (int i = 0; i < 200; ++i) {
            if (listener.levels()[1] == second) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    ASSERT_TRUE(arrived(128));
    ASSERT_EQ(listener.status().senders.size(), 1u);
    EXPECT_EQ(listener.status().senders[0].priority, 150);

    // A sample device takes over: the network stream is ended, not left to time out.
    ASSERT_FALSE(send("dmx-sim-1", {1, 2, 3}).failed());
    // Channel 2 falls from 128 to 0 because the sender is gone; had the sample device's own data
    // been sent, it would read 2.
    EXPECT_TRUE(arrived(0));
    EXPECT_TRUE(listener.status().senders.empty());

    // Bad settings answer a text and send nothing.
    SendDmxRequest bad{kArtNetId, 1, {1}, NetworkSettings{"no-such-if0", "", std::nullopt}};
    auto answer = runtime.run(send_dmx(bad, state));
    ASSERT_TRUE(answer.failed());
    // A match at position 0 means the error starts with this text; what follows it is left open.
    EXPECT_EQ(answer.error().rfind(netdmx::kInterfaceMissingText, 0), 0u) << answer.error();
}

}  // namespace
}  // namespace orb::dmx
