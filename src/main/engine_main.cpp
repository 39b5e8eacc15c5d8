// The engine: every mode but the light ones, with the core's services, the
// browser server and the loader of the desktop module. The thin executable
// (app/main.cpp, which says where new modes and libraries go) runs it in its
// own place with the same arguments; it answers them all, light ones too.
#include <iostream>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/core.h"
#include "shell/browser_server.h"
#include "shell/call_mode.h"
#include "shell/desktop.h"
#include "shell/remote_pages.h"
#include "remote/remote.h"

int main(int argc, char** argv) {
    using orb::app::Mode;
    auto line = orb::app::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    orb::app::CoreOptions core_options;
    core_options.argv.assign(argv, argv + argc);
    core_options.open_path = line.open_path;
    core_options.remote_pages = orb::shell::remote_pages();

    switch (line.mode) {
        case Mode::help: return orb::app::print_help();
        case Mode::version: return orb::app::print_version();
        case Mode::error: return orb::app::usage_error(line.error);
        case Mode::call: {
            orb::app::Core core(core_options);
            int code = orb::shell::run_call_mode(core, {line.command, line.args_json, line.print_events});
            core.shutdown();
            return code;
        }
        case Mode::coordinator: {
            orb::remote::CoordinatorOptions coordinator;
            if (auto error = orb::remote::parse_coordinator_args(line.coordinator_args, coordinator))
                return orb::app::usage_error(*error);
            coordinator.pages = orb::shell::remote_pages();
            return orb::remote::run_coordinator_mode(std::move(coordinator));
        }
        case Mode::serve:
        case Mode::window: break;
    }

    orb::shell::ServeOptions serve;
    if (line.port) serve.port = *line.port;
    orb::app::Core core(core_options);
    if (line.mode == Mode::window) {
        std::string why;
        if (orb::shell::desktop_available(argc, argv, why)) return orb::shell::run_desktop(core);
        std::cerr << why << "; starting browser mode instead.\n";
    }
    return orb::shell::run_browser_server(core, serve);
}
