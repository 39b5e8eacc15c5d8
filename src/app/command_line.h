// What the command line asks for, read the same way by the thin executable
// and by the engine.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace orb::app {

enum class Mode { help, version, call, serve, window, coordinator, error };

struct CommandLine {
    Mode mode = Mode::window;
    std::string error;  // Mode::error: what was wrong, printed before the usage
    // Mode::call
    std::string command;
    std::string args_json = "{}";
    bool print_events = false;
    // Mode::serve
    std::optional<uint16_t> port;
    // Mode::coordinator: its own options, read by the engine (remote/mode.h)
    std::vector<std::string> coordinator_args;
    // Mode::serve and Mode::window: a project or play-show file to open at start
    std::string open_path;
};

// `args` without the program's own name.
CommandLine parse_command_line(const std::vector<std::string>& args);

// Exit codes 0 and 2.
int print_help();
int print_version();
int usage_error(const std::string& text);

}  // namespace orb::app
