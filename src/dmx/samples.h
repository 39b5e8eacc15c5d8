// The recorder's built-in sources, for trying it without hardware.
#pragma once
#ifndef ORB_MODULE_DMX
#error "dmx/samples.h is internal to the dmx module"
#endif

#include <cstdint>
#include <random>

#include "enttec/enttec.h"

namespace orb::dmx {

// The loop sample: a triangle on channel 5, up for 220 ticks and down again.
// Other channels are not touched.
void apply_loop_sample(enttec::DmxFrame& snapshot, uint64_t tick_count);

// The sine sample: channels 1 to 3 follow sin(2t), cos(3t) and sin(5t) of
// the seconds since the recording started; channels 11 to 13 get random
// bytes. Other channels are not touched.
void apply_sine_sample(enttec::DmxFrame& snapshot, float seconds, std::mt19937& random);

}  // namespace orb::dmx
