// Browser mode: the same UI, commands and events over HTTP and WebSocket,
// bound to 127.0.0.1 only and guarded by a random per-run token plus an
// Origin check, so no other site or user can drive the core.
#pragma once

#include <cstdint>

#include "app/core.h"

namespace orb::shell {

// A stable default, so bookmarks and habits survive restarts.
inline constexpr uint16_t kDefaultServePort = 41721;

struct ServeOptions {
    uint16_t port = kDefaultServePort;  // 0: any free port
};

// Runs until SIGINT or SIGTERM. Prints "http://127.0.0.1:PORT/?token=TOKEN"
// on a line of its own on standard output once it accepts connections.
int run_browser_server(app::Core& core, const ServeOptions& options);

}  // namespace orb::shell
