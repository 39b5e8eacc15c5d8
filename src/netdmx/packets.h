// The two network DMX protocols' data packets, built and read.
//
// Art-Net's ArtDmx carries one universe to a 15-bit port address (net,
// sub-net and universe); sACN (E1.31) wraps one universe in the ACN root
// layer, a framing layer with the source's name, priority and sequence
// number, and a DMP layer with the start code and the levels. Both readers
// take bytes from anyone on the network: they check every length and
// identifier and answer nothing rather than guess.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orb::netdmx {

inline constexpr uint16_t kArtNetPort = 6454;
inline constexpr uint16_t kSacnPort = 5568;

inline constexpr size_t kUniverseSize = 512;
using Levels = std::array<uint8_t, kUniverseSize>;

// Art-Net port addresses run 0..32767; sACN universes 1..63999.
inline constexpr uint32_t kArtNetMaxPortAddress = 32767;
inline constexpr uint32_t kSacnMinUniverse = 1;
inline constexpr uint32_t kSacnMaxUniverse = 63999;
inline constexpr uint8_t kSacnMaxPriority = 200;
inline constexpr uint8_t kSacnDefaultPriority = 100;
inline constexpr size_t kSacnSourceNameSize = 64;

using Cid = std::array<uint8_t, 16>;

// ---- Art-Net ----------------------------------------------------------

struct ArtDmx {
    uint8_t sequence = 0;  // 0: the sender does not number its packets
    uint8_t physical = 0;
    uint16_t port_address = 0;
    std::vector<uint8_t> levels;  // 2..512 values, channel 1 first
};

// An ArtDmx packet of `levels` (at most 512 used; an odd count is padded
// with one zero, as the protocol wants an even length of at least 2).
std::vector<uint8_t> build_artdmx(uint16_t port_address, uint8_t sequence, std::span<const uint8_t> levels);

// The ArtDmx in `bytes`, or nothing for any other or malformed packet.
std::optional<ArtDmx> read_artdmx(std::span<const uint8_t> bytes);

// ---- sACN (E1.31) ------------------------------------------------------

struct SacnData {
    Cid cid{};
    std::string source_name;
    uint8_t priority = kSacnDefaultPriority;
    uint8_t sequence = 0;
    bool preview = false;
    bool terminated = false;
    uint16_t universe = 0;
    uint8_t start_code = 0;
    std::vector<uint8_t> levels;  // up to 512 values, channel 1 first
};

// A data packet; the source name is cut to 63 bytes (on a character
// boundary) so that it stays terminated.
std::vector<uint8_t> build_sacn(const SacnData& data);

// The data packet in `bytes`, or nothing for any other or malformed packet.
std::optional<SacnData> read_sacn(std::span<const uint8_t> bytes);

// The multicast group of a universe: 239.255.hi.lo.
std::string sacn_multicast_group(uint16_t universe);

// E1.31's rule for a sequence number `incoming` after `last`: a packet that
// is up to 20 behind (modulo 256) is out of order and dropped.
bool sacn_sequence_is_newer(uint8_t last, uint8_t incoming);

}  // namespace orb::netdmx
