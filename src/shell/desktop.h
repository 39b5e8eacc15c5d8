// The desktop front end: GTK windows with WebKitGTK web views showing the UI
// from the executable through the "orbelune" URI scheme.
#pragma once

#include "shell/core.h"

namespace orb::shell {

// True when a display can be opened (initialises GTK when it answers true).
bool desktop_available(int& argc, char**& argv);

// Runs until the last window closes or the user quits.
int run_desktop(Core& core);

}  // namespace orb::shell
