/*
 * Turns ArtDmx and sACN structures into datagram bytes and back. Each builder allocates a
 * zero-filled buffer at its final size and writes fields at fixed offsets, so unwritten bytes go
 * out as zero. Each reader first checks that the datagram holds the fixed header, since the get
 * helpers index without checks, and fills a result only after the identifiers and lengths agree.
 * No state is kept between calls: sequence numbers come from the caller, which can order received
 * ones with the comparison at the end.
 */
#include "netdmx/packets.h"

#include <algorithm>
#include <cstring>

namespace orb::netdmx {

namespace {

constexpr std::array<uint8_t, 8> kArtNetId{'A', 'r', 't', '-', 'N', 'e', 't', 0};
constexpr uint16_t kOpDmx = 0x5000;
constexpr uint8_t kArtNetProtocolVersion = 14;
constexpr size_t kArtDmxHeader = 18;

constexpr std::array<uint8_t, 12> kAcnId{'A', 'S', 'C', '-', 'E', '1', '.', '1', '7', 0, 0, 0};
constexpr uint32_t kVectorRootData = 0x00000004;
constexpr uint32_t kVectorFramingData = 0x00000002;
constexpr uint8_t kVectorDmpSetProperty = 0x02;
constexpr uint8_t kDmpAddressAndDataType = 0xa1;
constexpr uint8_t kOptionPreview = 0x80;
constexpr uint8_t kOptionTerminated = 0x40;
// Where each layer starts, and the packet's size without levels.
constexpr size_t kRootLayerAt = 16;
constexpr size_t kFramingLayerAt = 38;
constexpr size_t kDmpLayerAt = 115;
// Each offset follows from the layer before it: the root layer takes 22 bytes (16 + 22 = 38),
// framing 77 (38 + 77 = 115) and DMP 11 (115 + 11 = 126). The last of those 11, byte 125, is the
// start code, so the levels begin at 126.
constexpr size_t kSacnHeader = 126;

// Writes the high byte first, so 0x1234 becomes 12 34. The buffer must already reach past `at +
// 1`; nothing here grows it.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v >> 8);
    out[at + 1] = uint8_t(v);
}
void put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (24 - 8 * i));
}
uint16_t get16(std::span<const uint8_t> b, size_t at) { return uint16_t(b[at] << 8 | b[at + 1]); }
uint32_t get32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// A PDU's flags-and-length word: the top four bits must be 0x7, and the
// length must reach exactly to the end of the datagram (one PDU per layer).
bool pdu_spans_rest(std::span<const uint8_t> b, size_t at) {
    // Callers must have checked that two bytes exist at `at`. In a full 638-byte sACN packet the
    // root layer at 16 has 622 bytes left, so its word must be 0x726e.
    const uint16_t word = get16(b, at);
    return (word & 0xf000) == 0x7000 && size_t(word & 0x0fff) == b.size() - at;
}

// `name` cut to at most `max` bytes without splitting a UTF-8 sequence.
std::string_view cut_utf8(std::string_view name, size_t max) {
    if (name.size() <= max) return name;
    // name[end] is the first byte dropped. While it is a continuation byte the cut falls inside a
    // character, so the cut moves back to that character's lead byte. With 62 letters, a two-byte
    // character and max 63, byte 63 is a continuation and byte 62 a lead, so 62 bytes remain.
    size_t end = max;
    while (end > 0 && (uint8_t(name[end]) & 0xc0) == 0x80) --end;
    return name.substr(0, end);
}

}  // namespace

std::vector<uint8_t> build_artdmx(uint16_t port_address, uint8_t sequence, std::span<const uint8_t> levels) {
    size_t n = std::min(levels.size(), kUniverseSize);
    // 3 levels give 4, none give 2, and 511 give 512. The cap itself is even, so padding cannot
    // push the length past it.
    const size_t length = std::max<size_t>(2, n + (n & 1));
    std::vector<uint8_t> out(kArtDmxHeader + length, 0);
    std::copy(kArtNetId.begin(), kArtNetId.end(), out.begin());
    out[8] = uint8_t(kOpDmx & 0xff);  // the op code is little-endian
    out[9] = uint8_t(kOpDmx >> 8);
    out[10] = 0;
    out[11] = kArtNetProtocolVersion;
    out[12] = sequence;
    out[13] = 0;
    out[14] = uint8_t(port_address & 0xff);
    // Bit 15 is dropped, so 0x8001 goes out as port address 1.
    out[15] = uint8_t((port_address >> 8) & 0x7f);
    put16(out, 16, uint16_t(length));
    std::copy_n(levels.begin(), n, out.begin() + kArtDmxHeader);
    return out;
}

std::optional<ArtDmx> read_artdmx(std::span<const uint8_t> b) {
    if (b.size() < kArtDmxHeader) return std::nullopt;
    if (!std::equal(kArtNetId.begin(), kArtNetId.end(), b.begin())) return std::nullopt;
    if ((b[8] | b[9] << 8) != kOpDmx) return std::nullopt;
    // A higher low version byte is accepted; only versions below 14 are refused.
    if (b[10] != 0 || b[11] < kArtNetProtocolVersion) return std::nullopt;
    const size_t length = get16(b, 16);
    // Must precede the copy below, which trusts `length`. Bytes after the stated length are
    // ignored, and an odd length such as 3 is accepted.
    if (length < 2 || length > kUniverseSize || b.size() < kArtDmxHeader + length) return std::nullopt;
    ArtDmx dmx;
    dmx.sequence = b[12];
    dmx.physical = b[13];
    dmx.port_address = uint16_t((b[15] & 0x7f) << 8 | b[14]);
    dmx.levels.assign(b.begin() + kArtDmxHeader, b.begin() + kArtDmxHeader + ptrdiff_t(length));
    return dmx;
}

std::vector<uint8_t> build_sacn(const SacnData& d) {
    const size_t n = std::min(d.levels.size(), kUniverseSize);
    std::vector<uint8_t> out(kSacnHeader + n, 0);
    put16(out, 0, 0x0010);
    put16(out, 2, 0x0000);
    std::copy(kAcnId.begin(), kAcnId.end(), out.begin() + 4);
    // The length fits the low 12 bits because `n` is capped: the largest value here is 622.
    put16(out, kRootLayerAt, uint16_t(0x7000 | (out.size() - kRootLayerAt)));
    put32(out, 18, kVectorRootData);
    std::copy(d.cid.begin(), d.cid.end(), out.begin() + 22);
    put16(out, kFramingLayerAt, uint16_t(0x7000 | (out.size() - kFramingLayerAt)));
    put32(out, 40, kVectorFramingData);
    // One byte less than the field, so its last byte keeps the zero from the buffer's fill.
    const std::string_view name = cut_utf8(d.source_name, kSacnSourceNameSize - 1);
    std::copy(name.begin(), name.end(), out.begin() + 44);
    out[108] = std::min(d.priority, kSacnMaxPriority);
    put16(out, 109, 0);  // no synchronisation universe
    out[111] = d.sequence;
    out[112] = uint8_t((d.preview ? kOptionPreview : 0) | (d.terminated ? kOptionTerminated : 0));
    // Written unchecked; read_sacn refuses anything outside 1..63999, so the caller must set a
    // universe in that range.
    put16(out, 113, d.universe);
    put16(out, kDmpLayerAt, uint16_t(0x7000 | (out.size() - kDmpLayerAt)));
    out[117] = kVectorDmpSetProperty;
    out[118] = kDmpAddressAndDataType;
    put16(out, 119, 0x0000);
    put16(out, 121, 0x0001);
    // The start code counts as a property value, so 512 levels give 513.
    put16(out, 123, uint16_t(1 + n));
    out[125] = d.start_code;
    std::copy_n(d.levels.begin(), n, out.begin() + kSacnHeader);
    return out;
}

std::optional<SacnData> read_sacn(std::span<const uint8_t> b) {
    // The lower bound makes every fixed offset below readable; a packet of exactly 126 bytes is
    // valid and has no levels.
    if (b.size() < kSacnHeader || b.size() > kSacnHeader + kUniverseSize) return std::nullopt;
    if (get16(b, 0) != 0x0010 || get16(b, 2) != 0x0000) return std::nullopt;
    if (!std::equal(kAcnId.begin(), kAcnId.end(), b.begin() + 4)) return std::nullopt;
    if (!pdu_spans_rest(b, kRootLayerAt) || get32(b, 18) != kVectorRootData) return std::nullopt;
    if (!pdu_spans_rest(b, kFramingLayerAt) || get32(b, 40) != kVectorFramingData) return std::nullopt;
    if (!pdu_spans_rest(b, kDmpLayerAt) || b[117] != kVectorDmpSetProperty || b[118] != kDmpAddressAndDataType)
        return std::nullopt;
    if (get16(b, 119) != 0 || get16(b, 121) != 1) return std::nullopt;
    if (size_t(get16(b, 123)) != b.size() - 125) return std::nullopt;
    SacnData d;
    std::copy_n(b.begin() + 22, d.cid.size(), d.cid.begin());
    const auto* name = reinterpret_cast<const char*>(b.data() + 44);
    // The bounded search keeps a name that fills all 64 bytes without a terminator from running
    // into the priority byte.
    d.source_name.assign(name, strnlen(name, kSacnSourceNameSize));
    d.priority = b[108];
    d.sequence = b[111];
    d.preview = (b[112] & kOptionPreview) != 0;
    d.terminated = (b[112] & kOptionTerminated) != 0;
    d.universe = get16(b, 113);
    if (d.priority > kSacnMaxPriority || d.universe < kSacnMinUniverse || d.universe > kSacnMaxUniverse)
        return std::nullopt;
    d.start_code = b[125];
    d.levels.assign(b.begin() + kSacnHeader, b.end());
    return d;
}

std::string sacn_multicast_group(uint16_t universe) {
    return "239.255." + std::to_string(universe >> 8) + "." + std::to_string(universe & 0xff);
}

bool sacn_sequence_is_newer(uint8_t last, uint8_t incoming) {
    // The subtraction wraps modulo 256 and is then read as signed, so 255 followed by 0 gives +1.
    // From 30, 11 gives -19 and is stale, while 10 gives -20 and counts as newer; a larger jump
    // back is thus taken as a restarted count.
    const int diff = int8_t(uint8_t(incoming - last));
    return !(diff <= 0 && diff > -20);
}

}  // namespace orb::netdmx
