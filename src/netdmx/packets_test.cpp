/*
 * Checks the packet code from both sides: built packets are compared with literal offsets and
 * values, then read back, so a mistake shared by builder and reader still shows. Refusal tests
 * start from a good packet and damage a copy, which ties each failure to one change. The sequence
 * and multicast functions are checked from small tables.
 */
#include "netdmx/packets.h"

#include <gtest/gtest.h>

#include <numeric>

namespace orb::netdmx {
namespace {

// Neighbouring levels differ, so a copy shifted by one place is noticed. The values start 1, 8, 15
// and wrap at 256, which makes the second 256 levels repeat the first.
std::vector<uint8_t> ramp(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(i * 7 + 1);
    return v;
}

// The test has its own big-endian read because the one in packets.cpp sits in an unnamed
// namespace.
uint16_t be16(const std::vector<uint8_t>& b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }

TEST(ArtDmx, HeaderFieldsSitWhereNodesReadThem) {
    const auto levels = ramp(512);
    const auto p = build_artdmx(0x7abc & 0x7fff, 42, levels);
    ASSERT_EQ(p.size(), 18u + 512);
    // Building the string from a pointer stops at the first zero, so this also relies on the
    // terminator checked next.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), "Art-Net");
    EXPECT_EQ(p[7], 0);
    EXPECT_EQ(p[8], 0x00);  // OpDmx 0x5000, low byte first
    EXPECT_EQ(p[9], 0x50);
    EXPECT_EQ(p[10], 0);  // protocol version 14, high byte first
    EXPECT_EQ(p[11], 14);
    EXPECT_EQ(p[12], 42);
    EXPECT_EQ(p[14], 0xbc);  // sub-net and universe
    EXPECT_EQ(p[15], 0x7a);  // net
    EXPECT_EQ(be16(p, 16), 512);
    EXPECT_TRUE(std::equal(levels.begin(), levels.end(), p.begin() + 18));
}

TEST(ArtDmx, LengthIsEvenAndAtLeastTwo) {
    // Covers no levels, both odd extremes and a count above the universe size. Read-back shows
    // that padding becomes part of the levels: 3 given, 4 returned.
    struct Case {
        size_t given, length;
    } cases[] = {{0, 2}, {1, 2}, {3, 4}, {511, 512}, {600, 512}};
    for (auto c : cases) {
        const auto p = build_artdmx(1, 1, ramp(c.given));
        EXPECT_EQ(be16(p, 16), c.length) << c.given;
        EXPECT_EQ(p.size(), 18 + c.length) << c.given;
        auto back = read_artdmx(p);
        ASSERT_TRUE(back) << c.given;
        EXPECT_EQ(back->levels.size(), c.length);
        EXPECT_EQ(back->port_address, 1);
    }
}

TEST(Sacn, LayersAndLengthsOfAFullUniverse) {
    SacnData d;
    d.cid = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    d.source_name = "Stage Left";
    d.priority = 150;
    d.sequence = 200;
    d.universe = 1234;
    d.levels = ramp(512);
    const auto p = build_sacn(d);
    // 126 bytes before the levels plus 512 levels; the layer lengths below are each this total
    // minus the layer's own offset.
    ASSERT_EQ(p.size(), 638u);
    EXPECT_EQ(be16(p, 0), 0x0010);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 4)), "ASC-E1.17");
    EXPECT_EQ(be16(p, 16), 0x7000 | (638 - 16));
    // Bytes 18 to 21 hold the 32-bit vector, so its low byte is the last one.
    EXPECT_EQ(p[21], 0x04);
    EXPECT_EQ(p[22], 1);
    EXPECT_EQ(p[37], 16);
    EXPECT_EQ(be16(p, 38), 0x7000 | (638 - 38));
    EXPECT_EQ(p[43], 0x02);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data() + 44)), "Stage Left");
    EXPECT_EQ(p[108], 150);
    EXPECT_EQ(p[111], 200);
    EXPECT_EQ(p[112], 0);
    EXPECT_EQ(be16(p, 113), 1234);
    EXPECT_EQ(be16(p, 115), 0x7000 | (638 - 115));
    EXPECT_EQ(p[117], 0x02);
    EXPECT_EQ(p[118], 0xa1);
    EXPECT_EQ(be16(p, 121), 1);
    EXPECT_EQ(be16(p, 123), 513);
    EXPECT_EQ(p[125], 0);
    auto back = read_sacn(p);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->cid, d.cid);
    EXPECT_EQ(back->source_name, d.source_name);
    EXPECT_EQ(back->priority, 150);
    EXPECT_EQ(back->sequence, 200);
    EXPECT_EQ(back->universe, 1234);
    EXPECT_EQ(back->levels, d.levels);
    EXPECT_FALSE(back->terminated);

    d.terminated = true;
    // Byte 112 holds the option bits. With preview unset, the terminated bit must stand alone.
    EXPECT_EQ(build_sacn(d)[112], 0x40);
    EXPECT_TRUE(read_sacn(build_sacn(d))->terminated);
}

TEST(Sacn, LongNamesAreCutOnACharacterAndStayTerminated) {
    SacnData d;
    d.universe = 1;
    d.source_name = std::string(62, 'a') + "\xc3\xa9" + "zzz";  // the é straddles byte 63
    const auto p = build_sacn(d);
    // This is the last byte of the 64-byte name field. The name is cut to 62 bytes, as keeping
    // byte 62 alone would leave half a character.
    EXPECT_EQ(p[44 + 63], 0);
    EXPECT_EQ(read_sacn(p)->source_name, std::string(62, 'a'));
}

TEST(Packets, MalformedOrForeignBytesAreRefused) {
    SacnData good;
    good.universe = 7;
    good.levels = ramp(512);
    const auto sacn = build_sacn(good);
    const auto art = build_artdmx(3, 1, ramp(512));
    // Both helpers take the packet by value, so the good one stays intact for the next case.
    auto with = [](std::vector<uint8_t> p, size_t at, uint8_t v) {
        p[at] = v;
        return p;
    };
    auto cut = [](std::vector<uint8_t> p, size_t n) {
        p.resize(n);
        return p;
    };
    // The cut to 125 is one byte under the minimum. Losing one level leaves an allowed size, so
    // the layer lengths must catch it, while one extra byte exceeds the size limit. For the flags,
    // 0x72 becomes 0x62, which keeps the length bits right and spoils only the top four. The
    // property count falls from 513 to 512.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } sacn_cases[] = {
        {"empty", {}},
        {"header only", cut(sacn, 125)},
        {"one level short of its lengths", cut(sacn, sacn.size() - 1)},
        {"longer than its lengths", [&] { auto p = sacn; p.push_back(0); return p; }()},
        {"wrong preamble", with(sacn, 1, 0x11)},
        {"wrong identifier", with(sacn, 4, 'B')},
        {"wrong root vector", with(sacn, 21, 0x08)},
        {"wrong framing vector", with(sacn, 43, 0x01)},
        {"wrong flags", with(sacn, 16, 0x62)},
        {"wrong DMP vector", with(sacn, 117, 0x01)},
        {"wrong address type", with(sacn, 118, 0xa0)},
        {"wrong property count", with(sacn, 124, 0x00)},
        {"universe 0", with(with(sacn, 113, 0), 114, 0)},
        {"universe 64000", with(with(sacn, 113, 0xfa), 114, 0x00)},
        {"priority 201", with(sacn, 108, 201)},
        {"an Art-Net packet", art},
    };
    for (auto& c : sacn_cases) EXPECT_FALSE(read_sacn(c.bytes)) << c.what;

    // The cut to 18 bytes leaves a whole header that still claims 512 levels. Length 514 is
    // 0x0202, just above the limit in even steps.
    Case art_cases[] = {
        {"empty", {}},
        {"header only", cut(art, 18)},
        {"levels shorter than the length", cut(art, art.size() - 2)},
        {"wrong identifier", with(art, 0, 'a')},
        {"another op code", with(art, 9, 0x20)},
        {"old protocol version", with(art, 11, 13)},
        {"length 0", with(with(art, 16, 0), 17, 0)},
        {"length 514", with(with(art, 16, 2), 17, 2)},
        {"an sACN packet", sacn},
    };
    for (auto& c : art_cases) EXPECT_FALSE(read_artdmx(c.bytes)) << c.what;
}

TEST(Sacn, SequenceOrderAndMulticastGroups) {
    // The wrapped differences matter here: 10 to 247 is -19 and refused, as is 30 to 11, while 30
    // to 10 is -20 and 30 to 200 is -86, and both are accepted.
    struct Case {
        uint8_t last, incoming;
        bool newer;
    } cases[] = {{10, 11, true}, {10, 10, false}, {10, 9, false}, {10, 247, false},
                 {255, 0, true},  {0, 255, false}, {30, 11, false}, {30, 10, true}, {30, 200, true}};
    for (auto c : cases) EXPECT_EQ(sacn_sequence_is_newer(c.last, c.incoming), c.newer) << int(c.last) << "->" << int(c.incoming);
    EXPECT_EQ(sacn_multicast_group(1), "239.255.0.1");
    // 63999 is 0xf9ff, which splits into 249 and 255.
    EXPECT_EQ(sacn_multicast_group(63999), "239.255.249.255");
}

}  // namespace
}  // namespace orb::netdmx
