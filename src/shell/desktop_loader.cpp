/*
 * Loads the desktop module at run time and forwards to its entry points: desktop_available checks
 * for a display, loads the module and keeps its run function in g_run, which run_desktop calls
 * afterwards.
 */
#include "shell/desktop.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>

namespace orb::shell {

namespace {

RunDesktopFn g_run = nullptr;

// The module sits next to the executable.
std::filesystem::path module_path() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable link the plain module name is returned, and dlopen looks it up by its own
    // rules.
    return ec ? std::filesystem::path(kDesktopModuleName) : exe.parent_path() / kDesktopModuleName;
}

}  // namespace

bool desktop_available(int& argc, char**& argv, std::string& why) {
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // An empty variable counts as unset, and either display is enough. Checking first avoids
    // loading the module where no window could open.
    if ((!display || !*display) && (!wayland || !*wayland)) {
        why = "No display is available";
        return false;
    }
    std::string path = module_path().string();
    // RTLD_NOW makes an unresolved symbol fail here, with a reason to report, instead of during a
    // later call. The handle stays open because g_run points into the module.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        const char* error = dlerror();
        why = std::string("The desktop module could not be loaded (") + (error ? error : path) + ")";
        return false;
    }
    auto available = reinterpret_cast<DesktopAvailableFn>(dlsym(module, "orb_desktop_available"));
    g_run = reinterpret_cast<RunDesktopFn>(dlsym(module, "orb_run_desktop"));
    if (!available || !g_run) {
        why = "The desktop module is incomplete";
        return false;
    }
    if (!available(&argc, &argv)) {
        why = "The display could not be opened";
        return false;
    }
    return true;
}

int run_desktop(app::Core& core) { return g_run ? g_run(&core) : 1; }

}  // namespace orb::shell
