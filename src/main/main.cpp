// The thin executable: what answers at once, and the door to the engine.
//
//   orbelune-design [FILE]          desktop window (browser mode without a display)
//   orbelune-design serve [--port N] [FILE]
//   orbelune-design call NAME [JSON] [--events]
//   orbelune-design coordinator [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE] [--behind-proxy]
//   orbelune-design --help | --version
//
// Start-up is kept to what a mode needs. This executable links only the
// bridge, the logger, the OSC sender and the project files, with the C++
// runtime built in (its only shared library is libc), and starts no runtime
// thread, so --help, --version and call mode's light commands
// (app/light_commands.h) start about as fast as any small program.
// Everything else (the desktop window, browser mode, every other command)
// is the engine's: this process replaces itself with orbelune-design-engine,
// which sits beside it (same arguments, same process id), and the engine
// loads the desktop module (liborbelune_desktop.so) when a window is wanted.
//
// Where new things go:
//   - a new mode (a coordinator, a MIDI/OSC listener, ...): parse it in
//     app/command_line.cpp and run it in app/engine_main.cpp; this file then
//     execs the engine for it without change. Its libraries (Boost.Beast with
//     OpenSSL, RtMidi, ...) link to the engine executable (orbelune-design-engine
//     in the top CMakeLists.txt), never to this one.
//   - a new command: register it in app/command_table.cpp (the engine). Only a
//     command that needs no library beyond those above belongs in
//     app/light_commands.cpp, where both executables answer it.
//   - the desktop front end's own libraries (GTK, WebKit) stay in the desktop
//     module.
// tests/build checks that this executable needs no shared library beyond the
// C and C++ runtimes, so a heavy library cannot creep in unnoticed.
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/command_line.h"
#include "app/host.h"
#include "app/light_commands.h"
#include "osc_sender/osc_sender.h"
#include "shell/call_mode.h"

namespace {

// Runs `line`'s command here when it is a light one; nothing otherwise.
std::optional<int> run_light_call(const orb::app::CommandLine& line) {
    orb::osc::OscSender osc;
    orb::app::Host host;
    orb::app::register_light_commands(host.dispatcher(), osc);
    orb::app::register_light_facilities(host.dispatcher());
    if (!host.dispatcher().has(line.command)) return std::nullopt;
    // No runtime threads: every light command answers on this thread or on
    // the OSC sender's own, and each thread costs start-up time.
    int code = orb::shell::run_call_mode(host, {line.command, line.args_json, line.print_events});
    host.shutdown();
    return code;
}

// The engine beside this executable, run in this process's place.
int exec_engine(char** argv) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    auto engine = ec ? std::filesystem::path(orb::app::kEngineFileName) : self.parent_path() / orb::app::kEngineFileName;
    ::execv(engine.c_str(), argv);
    std::cerr << orb::app::kEngineMissingText << " (" << engine.string() << ": " << std::strerror(errno) << ")\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    using orb::app::Mode;
    auto line = orb::app::parse_command_line(std::vector<std::string>(argv + 1, argv + argc));
    switch (line.mode) {
        case Mode::help: return orb::app::print_help();
        case Mode::version: return orb::app::print_version();
        case Mode::error: return orb::app::usage_error(line.error);
        case Mode::call:
            if (auto code = run_light_call(line)) return *code;
            break;
        default: break;
    }
    return exec_engine(argv);
}
