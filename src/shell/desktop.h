// The desktop front end: GTK windows with WebKitGTK web views showing the UI
// from the executable through the "orbelune" URI scheme.
#pragma once

#include <string>

#include "app/app_config.h"
#include "app/core.h"

namespace orb::shell {

// The desktop front end lives in a module of its own, loaded only when a
// window is wanted, so call mode and browser mode start without loading the
// GTK and WebKit libraries.
using app::kDesktopModuleName;

// Loads the module and opens a display. Answers false, with the reason in
// `why`, when there is no display or the module cannot be loaded.
bool desktop_available(int& argc, char**& argv, std::string& why);

// Runs until the last window closes or the user quits.
int run_desktop(app::Core& core);

// The module's two entry points.
extern "C" {
using DesktopAvailableFn = bool (*)(int* argc, char*** argv);
using RunDesktopFn = int (*)(app::Core* core);
}

}  // namespace orb::shell
