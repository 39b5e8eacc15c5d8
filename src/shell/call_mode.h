// Call mode: runs one command through the real dispatcher and prints its
// answer: the JSON result on standard output (exit 0) or the error text on
// standard error (exit 1). With `events`, every event emitted while the
// command runs is printed first, one JSON object per line.
#pragma once

#include <string>

#include "app/host.h"

namespace orb::shell {

struct CallOptions {
    std::string command;
    std::string args_json = "{}";
    bool print_events = false;
};

int run_call_mode(app::Host& host, const CallOptions& options);

}  // namespace orb::shell
