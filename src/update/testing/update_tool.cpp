// The updater as a process of its own, the way the program runs it: checks
// the endpoint named in DATA_DIR's settings and installs what it offers, for
// the tests that kill an install, run two at once or trace its system calls.
//   orb_update_tool DATA_DIR EXECUTABLE RUNNING_VERSION
// Prints "installed PATH" or "up to date"; an error's text on standard error
// and exit status 1.
#include <cstdio>
#include <exception>

#include "update/update.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATA_DIR EXECUTABLE RUNNING_VERSION\n", argv[0]);
        return 2;
    }
    orb::update::UpdaterOptions options;
    options.data_dir = argv[1];
    options.executable = argv[2];
    options.version = argv[3];
    options.launcher = "orbelune-design";
    options.required_files = {"orbelune-design-engine", "liborbelune_desktop.so"};
    options.fetch.stall_timeout_s = 2;
    orb::update::Updater updater(options);
    auto checked = updater.check();
    if (!checked) {
        std::fprintf(stderr, "%s\n", checked.error().c_str());
        return 1;
    }
    if (!checked.value()) {
        std::printf("up to date\n");
        return 0;
    }
    auto installed = updater.install(*checked.value());
    if (!installed) {
        std::fprintf(stderr, "%s\n", installed.error().c_str());
        return 1;
    }
    std::printf("installed %s\n", installed.value().c_str());
    return 0;
}
