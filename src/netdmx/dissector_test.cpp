// What we send, read by a real protocol dissector: the packets are written
// into a capture file as UDP datagrams and tshark reads them back field by
// field.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "netdmx/packets.h"
#include "netdmx/testing/command_output.h"

namespace orb::netdmx {
namespace {

namespace fs = std::filesystem;

// Writes the bytes as they lie in memory, so numbers go out in the machine's own order.
void put(std::ofstream& f, const void* p, size_t n) { f.write(static_cast<const char*>(p), std::streamsize(n)); }

// A classic capture file with one raw-IPv4 frame per payload.
void write_capture(const fs::path& path, uint16_t port, const std::vector<std::vector<uint8_t>>& payloads) {
    std::ofstream f(path, std::ios::binary);
    // The reader recognises the file's byte order from how the magic number lies in it, which is
    // why the header needs no swapping. The link type says that frames start at the IPv4 header,
    // with no Ethernet header before it.
    const uint32_t magic = 0xa1b2c3d4, snaplen = 65535, linktype_raw_ipv4 = 228;
    const uint16_t major = 2, minor = 4;
    const int32_t zone = 0;
    const uint32_t sigfigs = 0;
    put(f, &magic, 4);
    put(f, &major, 2);
    put(f, &minor, 2);
    put(f, &zone, 4);
    put(f, &sigfigs, 4);
    put(f, &snaplen, 4);
    put(f, &linktype_raw_ipv4, 4);
    // Packets get timestamps one second apart, starting at 1.
    uint32_t second = 1;
    for (const auto& payload : payloads) {
        // 28 is 20 bytes of IPv4 header plus 8 of UDP header: a payload of 100 gives a total of
        // 128 and a UDP length of 108. Fields not set below stay 0, among them the UDP checksum,
        // where 0 means that none was computed.
        std::vector<uint8_t> frame(28 + payload.size(), 0);
        const size_t total = frame.size(), udp_length = 8 + payload.size();
        // Version 4 and a header of five 32-bit words, which is 20 bytes. Unlike the capture's own
        // fields, the packet's numbers are big-endian and written byte by byte.
        frame[0] = 0x45;
        frame[2] = uint8_t(total >> 8);
        frame[3] = uint8_t(total);
        frame[8] = 64;
        frame[9] = 17;  // UDP
        const uint8_t from[4] = {10, 0, 0, 1}, to[4] = {10, 0, 0, 2};
        std::copy(from, from + 4, frame.begin() + 12);
        std::copy(to, to + 4, frame.begin() + 16);
        // The header checksum adds up ten 16-bit words and folds the carries back in. It has to
        // come after the other header fields are filled and while bytes 10 and 11 are still zero,
        // or the sum would be wrong.
        uint32_t sum = 0;
        for (size_t i = 0; i < 20; i += 2) sum += uint32_t(frame[i] << 8 | frame[i + 1]);
        while (sum >> 16) sum = (sum & 0xffff) + (sum >> 16);
        // ~ binds tighter than >>, so this is the high byte of the complement; the cast drops the
        // upper bits that ~ has set.
        frame[10] = uint8_t(~sum >> 8);
        frame[11] = uint8_t(~sum);
        frame[20] = uint8_t(port >> 8);  // from the same port, as nodes do
        frame[21] = uint8_t(port);
        frame[22] = uint8_t(port >> 8);
        frame[23] = uint8_t(port);
        frame[24] = uint8_t(udp_length >> 8);
        frame[25] = uint8_t(udp_length);
        std::copy(payload.begin(), payload.end(), frame.begin() + 28);
        const uint32_t usec = 0, len = uint32_t(frame.size());
        put(f, &second, 4);
        put(f, &usec, 4);
        // The length goes in twice, as bytes captured and bytes on the wire; they are equal
        // because no frame is cut.
        put(f, &len, 4);
        put(f, &len, 4);
        put(f, frame.data(), frame.size());
        ++second;
    }
}

std::string run(const std::string& command) { return testing::command_output(command); }

// getline gives no extra empty line after a final newline, so the size of the result is the number
// of packets tshark printed.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Gives each test an empty place for its capture. The process id in the name keeps test processes
// running side by side apart, and TearDown removes the directory after a failed test too.
class Dissector : public ::testing::Test {
protected:
    fs::path dir = fs::temp_directory_path() / ("orb-netdmx-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(Dissector, ReadsOurArtDmxPackets) {
    std::vector<uint8_t> levels(512);
    levels[0] = 255;
    levels[511] = 17;
    const auto capture = dir / "artnet.pcap";
    // The second packet takes the largest 15-bit port address and sequence 255, and carries just
    // three levels.
    write_capture(capture, kArtNetPort, {build_artdmx(0x0123, 1, levels), build_artdmx(0x7fff, 255, {levels.data(), 3})});
    const auto out = lines(run("tshark -r " + capture.string() +
                               " -T fields -E separator=, -e artnet.header.opcode -e artnet.header.protver"
                               " -e artnet.output.sequence -e artnet.output.universe -e artnet.output.length 2>/dev/null"));
    // The command after << runs only when the check fails, and then shows tshark's full decode
    // with its error output.
    ASSERT_EQ(out.size(), 2u) << run("tshark -r " + capture.string() + " -V 2>&1");
    // Op code 0x5000, version 14, then sequence, the port address
    // (tshark calls the whole port address "universe"), the length.
    EXPECT_EQ(out[0], "0x5000,14,1,291,512");
    // 0x7fff is 32767. Three levels were given but the expected length is 4, since Art-Net wants
    // an even number of them.
    EXPECT_EQ(out[1], "0x5000,14,255,32767,4");
}

TEST_F(Dissector, ReadsOurSacnPackets) {
    SacnData d;
    d.cid = {0xde, 0xad, 0xbe, 0xef, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    d.source_name = "Orbelune Design";
    d.priority = 120;
    d.sequence = 7;
    // 513 is 0x0201, so swapped bytes would show up as 258.
    d.universe = 513;
    d.levels.assign(512, 0);
    d.levels[0] = 0x11;
    d.levels[511] = 0x22;
    const auto capture = dir / "sacn.pcap";
    // The same stream's closing packet: only the terminated flag and the sequence number differ.
    SacnData end = d;
    end.terminated = true;
    end.sequence = 8;
    write_capture(capture, kSacnPort, {build_sacn(d), build_sacn(end)});
    const auto out = lines(run("tshark -r " + capture.string() + " -o acn.dmx_enable:TRUE --enable-heuristic acn -T fields -E separator=,"
                               " -e acn.dmx.source_name -e acn.dmx.priority -e acn.dmx.seq_number -e acn.dmx.universe"
                               " -e acn.dmx.count -e acn.dmx.option_s -e acn.cid 2>/dev/null"));
    ASSERT_EQ(out.size(), 2u) << run("tshark -r " + capture.string() + " -o acn.dmx_enable:TRUE --enable-heuristic acn -V 2>&1");
    // The count is 513 because the start code is counted along with the 512 levels. The column
    // after it is the terminated flag, 0 here and 1 in the closing packet.
    EXPECT_EQ(out[0], "Orbelune Design,120,7,513,513,0,deadbeef-0001-0203-0405-060708090a0b");
    EXPECT_EQ(out[1], "Orbelune Design,120,8,513,513,1,deadbeef-0001-0203-0405-060708090a0b");
    // No malformed-packet marks anywhere in the full decode.
    const auto full = run("tshark -r " + capture.string() + " -o acn.dmx_enable:TRUE --enable-heuristic acn -V 2>&1");
    EXPECT_EQ(full.find("Malformed"), std::string::npos) << full;
}

}  // namespace
}  // namespace orb::netdmx
