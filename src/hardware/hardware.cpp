#include "hardware/hardware.h"

namespace orb::hardware {

boost::asio::awaitable<bridge::Answer> get_available_hardware() {
    co_return bridge::Answer::fail("The command 'get_available_hardware' is not available yet in this build.");
}

}  // namespace orb::hardware
