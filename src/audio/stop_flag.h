// The stop generation: `stop_all_audio` adds one; every playback session
// remembers the value it started under and ends when the counter moves on.
#pragma once

#include <atomic>
#include <cstdint>

namespace orb::audio {

inline std::atomic<uint64_t> STOP_FLAG{0};

// Command `stop_all_audio`: ends every session that is playing now.
inline void stop_all_audio() { STOP_FLAG.fetch_add(1, std::memory_order_seq_cst); }

}  // namespace orb::audio
