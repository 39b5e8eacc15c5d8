// The driver against a pseudo-terminal playing the interface, so every case
// goes through the real termios port.
#include "enttec/enttec.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "enttec/testing/enttec_simulator.h"
#include "enttec/testing/test_log.h"

namespace orb::enttec {
namespace {

using testing::Bytes;
using testing::EnttecSimulator;

// A failed open becomes an exception carrying the port's own text. The calling test then fails
// with that reason, and the cases need no check of their own.
EnttecDevice open_device(const EnttecSimulator& sim) {
    auto opened = EnttecDevice::open(sim.path());
    if (!opened) throw std::runtime_error(opened.error());
    return std::move(opened).value();
}

// Values wrap past 255: with first = 1, index 254 holds 255, index 255 holds 0 and index 512 holds
// 1 again. Long runs therefore contain 0x7E, while counting(24, 100) stops at 123, just below it.
Bytes counting(size_t n, uint8_t first = 1) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(first + i);
    return out;
}

// Bytes that never contain the start delimiter.
Bytes garbage(size_t n) {
    Bytes out(n);
    for (size_t i = 0; i < n; ++i) {
        out[i] = static_cast<uint8_t>(i * 37 + 11);
        // Because 37 is odd, the sequence visits all 256 byte values before repeating, so it hits
        // 0x7E once in every 256 bytes, first at i = 183. That byte is replaced, otherwise the
        // search would stop inside the garbage.
        if (out[i] == kStartDelimiter) out[i] = 0x00;
    }
    return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(EnttecSend, WritesExactlyOneLabelSixMessage) {
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    DmxFrame frame;
    // Runs from 255 down to 0 twice, so the values include 0x7E and 0xE7. The comparison below
    // then also shows that such bytes travel unescaped.
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(255 - i % 256);

    ASSERT_TRUE(device.send_dmx(frame).ok());
    // The simulator receives on its own thread, so a successful send does not mean the bytes have
    // been collected yet.
    ASSERT_TRUE(sim.wait_for_messages(1, std::chrono::seconds(2)));

    // The length is 0x0201 = 513, low byte first: one start code plus 512 values. The last 0x00
    // here is that start code, already part of the data.
    Bytes expected{0x7E, 0x06, 0x01, 0x02, 0x00};
    expected.insert(expected.end(), frame.begin(), frame.end());
    expected.push_back(0xE7);
    EXPECT_EQ(sim.raw_received(), expected);
    EXPECT_EQ(sim.framing_errors(), 0u);
}

TEST(EnttecSend, WritesOneTraceRecordPerFrameEvenWhenTheWriteFails) {
    // The log is shared by all tests in the process, so the check is on the increase. This first
    // lookup also makes sure the logger is installed before anything is sent.
    const size_t before = testing::log_lines_containing(kSendTraceText).size();
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    DmxFrame frame{};
    EXPECT_TRUE(device.send_dmx(frame).ok());
    sim.hang_up();
    auto sent = device.send_dmx(frame);
    ASSERT_FALSE(sent.ok());
    EXPECT_FALSE(sent.error().empty());

    auto lines = testing::log_lines_containing(kSendTraceText);
    // Two more lines: one for the frame that went out and one for the frame whose write failed.
    ASSERT_EQ(lines.size(), before + 2);
    EXPECT_NE(lines.back().find("[TRACE] [DMX] Sending 512 bytes DMX frame"), std::string::npos) << lines.back();
}

TEST(EnttecSend, AFailedWriteLeavesTheDeviceUsable) {
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    sim.hang_up();
    DmxFrame frame{};
    EXPECT_FALSE(device.send_dmx(frame).ok());
    EXPECT_FALSE(device.send_dmx(frame).ok());  // still there, still failing
    // After the hang-up the wait for input ends and the read finds no bytes, which a caller sees
    // as plain silence.
    EXPECT_EQ(device.read_dmx(), std::nullopt);
}

// Each case: what the interface sends, then what successive reads answer.
struct ReadCase {
    // Becomes part of the gtest name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    Bytes wire;
    // nullopt means that no packet came, whereas an empty Bytes means a valid packet that carried
    // no channel values.
    std::vector<std::optional<Bytes>> reads;
};

std::vector<ReadCase> read_cases() {
    // The length field N also counts the status and the start code, so 512 values make N = 514 and
    // 513 values make N = 515, the largest N that gives a packet here.
    const Bytes v512 = counting(512);
    const Bytes v513 = counting(513);
    const Bytes v24 = counting(24, 100);
    Bytes n516(516, 9);
    // A reply with another label that happens to carry a whole label-5
    // packet in its data: the next search starts right after the label.
    const Bytes inner = EnttecSimulator::dmx_packet(Bytes{42});
    Bytes bad_end = EnttecSimulator::dmx_packet(v24);
    // None of the 24 values (100 to 123) is 0x7E, so nothing in the broken packet can pass for a
    // new start, and the following read finds the next real packet.
    bad_end.back() = 0x00;

    return {
        {"n514_gives_512_values", EnttecSimulator::dmx_packet(v512), {v512, std::nullopt}},
        {"n515_gives_513_values", EnttecSimulator::dmx_packet(v513), {v513}},
        {"n516_gives_nothing", EnttecSimulator::message(5, n516), {std::nullopt}},
        {"n0_gives_nothing", EnttecSimulator::message(5, Bytes{}), {std::nullopt}},
        {"n1_gives_empty_packet", EnttecSimulator::message(5, Bytes{0}), {Bytes{}}},
        {"n2_gives_empty_packet", EnttecSimulator::message(5, Bytes{0, 0}), {Bytes{}}},
        {"short_packet", EnttecSimulator::dmx_packet(v24), {v24}},
        {"status_and_start_code_not_checked", EnttecSimulator::dmx_packet(v24, 0x07, 0xCC), {v24}},
        {"other_label_then_packet",
         concat({EnttecSimulator::message(3, counting(5)), EnttecSimulator::dmx_packet(v24)}),
         {std::nullopt, v24}},
        {"other_label_resyncs_inside_its_data", EnttecSimulator::message(10, inner), {std::nullopt, Bytes{42}}},
        {"garbage_1023_then_packet", concat({garbage(1023), EnttecSimulator::dmx_packet(v24)}), {v24}},
        {"garbage_1024_gives_nothing_first", concat({garbage(1024), EnttecSimulator::dmx_packet(v24)}),
         {std::nullopt, v24}},
        {"wrong_end_byte", concat({bad_end, EnttecSimulator::dmx_packet(Bytes{7})}), {std::nullopt, Bytes{7}}},
        {"header_without_data", Bytes{0x7E, 0x05, 0x10, 0x00, 0x00}, {std::nullopt}},
        {"silence", Bytes{}, {std::nullopt}},
        {"two_packets_back_to_back",
         concat({EnttecSimulator::dmx_packet(Bytes{1, 2}), EnttecSimulator::dmx_packet(Bytes{3})}),
         {Bytes{1, 2}, Bytes{3}, std::nullopt}},
    };
}

class EnttecRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(EnttecRead, AnswersEachReadAsTheInterfaceFramedIt) {
    const ReadCase& c = GetParam();
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    // The whole wire is queued before the first read. What one read leaves over is therefore
    // exactly what the next one starts from, and the silence case has to end by the time-out.
    if (!c.wire.empty()) sim.send_raw(c.wire);
    for (size_t i = 0; i < c.reads.size(); ++i) {
        auto got = device.read_dmx();
        EXPECT_EQ(got, c.reads[i]) << "read " << i;
    }
}

// The instantiated cases are registered under Cases/EnttecRead, which keeps them apart from the
// plain EnttecRead tests below, whose fixture class is a different one.
INSTANTIATE_TEST_SUITE_P(Cases, EnttecRead, ::testing::ValuesIn(read_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EnttecRead, AMessageCompletedAfterATimeOutIsAbandoned) {
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    Bytes packet = EnttecSimulator::dmx_packet(counting(24));
    // Of the 31 bytes, the first 10 are the four header bytes, status, start code and four values,
    // so the read runs dry in the middle of the data.
    sim.send_raw(std::span(packet).first(10));
    EXPECT_EQ(device.read_dmx(), std::nullopt);
    // The rest arrives late: its bytes hold no 0x7E, so it is skipped, and the
    // next whole packet is read.
    sim.send_raw(std::span(packet).subspan(10));
    sim.send_dmx_packet(Bytes{5, 6});
    EXPECT_EQ(device.read_dmx(), (Bytes{5, 6}));
}

TEST(EnttecRead, APacketArrivingInPiecesWithinTheTimeOutIsReadWhole) {
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    const Bytes values = counting(100);
    const Bytes packet = EnttecSimulator::dmx_packet(values);
    sim.send_raw(std::span(packet).first(3));
    std::thread late([&] {
        // The packet has 107 bytes. After the first 3, which stop between the two length bytes,
        // the rest goes out in pieces of 40, 40 and 24.
        for (size_t at = 3; at < packet.size(); at += 40) {
            // Must stay well below the port's 10 ms time-out, or the read would give up between
            // two pieces.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sim.send_raw(std::span(packet).subspan(at, std::min<size_t>(40, packet.size() - at)));
        }
    });
    auto got = device.read_dmx();
    late.join();
    EXPECT_EQ(got, values);
}

TEST(EnttecRead, RandomBytesNeverGiveMoreThan513Values) {
    EnttecSimulator sim;
    EnttecDevice device = open_device(sim);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            auto got = device.read_dmx();
            if (got) {
                ASSERT_LE(got->size(), 513u);
            }
        }
    });
    // A fixed seed repeats the same byte stream on each run, so a failure can be reproduced.
    std::mt19937 rng(1234);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int round = 0; round < 200; ++round) {
        Bytes chunk(256);
        for (auto& b : chunk) b = static_cast<uint8_t>(byte(rng));
        // Now and then a real start of a message, so the parser gets past the search.
        if (round % 3 == 0) {
            // The position is at most 199, so the label at the next index still fits in the
            // 256-byte chunk. The random bytes after it act as the length.
            size_t at = static_cast<size_t>(byte(rng)) % 200;
            chunk[at] = 0x7E;
            chunk[at + 1] = 0x05;
        }
        sim.send_raw(chunk);
    }
    // Drain and stop.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A read on a silent port returns after its time-out, so the reader gets to see the flag and
    // the join ends.
    done = true;
    reader.join();
}

TEST(EnttecOpen, AMissingPathFailsWithTheOpenText) {
    auto opened = EnttecDevice::open("/dev/orb-no-such-port");
    ASSERT_FALSE(opened.ok());
    EXPECT_EQ(opened.error(), "Failed to open port /dev/orb-no-such-port: No such file or directory");
}

TEST(EnttecOpen, AFileThatIsNoSerialPortIsRefused) {
    char name[] = "/tmp/orb-not-a-port.XXXXXX";
    int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    ::close(fd);
    auto opened = EnttecDevice::open(name);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the file
    // would stay behind.
    std::filesystem::remove(name);
    ASSERT_FALSE(opened.ok());
    // A regular file opens without trouble; it is the query for terminal settings that fails, with
    // ENOTTY.
    EXPECT_EQ(opened.error(), std::string("Failed to open port ") + name + ": Inappropriate ioctl for device");
}

TEST(EnttecOpen, IsExclusiveWhileAnyCopyOfTheDeviceLives) {
    EnttecSimulator sim;
    // Held in optionals so that the two copies can be destroyed one at a time with reset().
    std::optional<EnttecDevice> first = open_device(sim);
    std::optional<EnttecDevice> copy = *first;

    auto second = EnttecDevice::open(sim.path());
    EXPECT_FALSE(second.ok());
    // An ordinary user is stopped by the tty's exclusive flag and root by the flock. Both are
    // reported as EBUSY, so the text does not depend on who runs the test.
    EXPECT_EQ(second.error(), "Failed to open port " + sim.path() + ": Device or resource busy");

    first.reset();
    EXPECT_FALSE(EnttecDevice::open(sim.path()).ok()) << "a copy still holds the port";
    copy.reset();
    EXPECT_TRUE(EnttecDevice::open(sim.path()).ok()) << "the last copy released the port";
}

}  // namespace
}  // namespace orb::enttec
