// Hardware discovery: the devices the program can route to.
#pragma once

#include <utility>

#include <boost/asio/awaitable.hpp>

#include "bridge/answer.h"

namespace orb::hardware {

// Command `get_available_hardware` (async): an array of devices; never fails.
boost::asio::awaitable<bridge::Answer> get_available_hardware();

}  // namespace orb::hardware
