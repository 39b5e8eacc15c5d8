// The stop generation: `stop_all_audio` adds one; every playback session
// remembers the value it started under and ends when the counter moves on.
#pragma once

#include <atomic>
#include <cstdint>

namespace orb::audio {

inline std::atomic<uint64_t> STOP_FLAG{0};

// Command `stop_all_audio`: ends every session that is playing now. Moves
// the counter on and wakes the sessions waiting between their 10 ms checks,
// so that they look at it at once.
void stop_all_audio();

}  // namespace orb::audio
