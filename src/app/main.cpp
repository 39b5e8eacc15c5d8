// Entry point: picks the front end and runs it.
//
//   orbelune-design [FILE]          desktop window (browser mode without a display)
//   orbelune-design serve [--port N] [FILE]
//   orbelune-design call NAME [JSON] [--events]
//   orbelune-design coordinator [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "app/app_config.h"
#include "app/core.h"
#include "shell/browser_server.h"
#include "shell/call_mode.h"
#include "shell/desktop.h"
#include "shell/remote_pages.h"

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  orbelune-design [FILE]                 open the designer in a desktop window\n"
    "  orbelune-design serve [--port N] [FILE]\n"
    "                                         serve the designer to a browser on 127.0.0.1\n"
    "  orbelune-design call NAME [JSON] [--events]\n"
    "                                         run one command and print its answer\n"
    "  orbelune-design coordinator [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
    "                                         relay remote play between main windows and phones\n"
    "                                         (default 0.0.0.0:9100; wss/https with a PEM certificate\n"
    "                                         and key, ws/http without)\n"
    "  orbelune-design --help | --version\n";

// Usage goes to stderr with exit code 2, which leaves stdout free for the output of a command.
int usage_error(const std::string& text) {
    std::cerr << text << "\n" << kUsage;
    return 2;
}

// A project or play-show file to open at start: one of ours by its name, or any existing file.
bool is_file_argument(const std::string& arg) {
    namespace fs = std::filesystem;
    // A name ending in .orbld or .orblp is accepted even if nothing exists there, so the failure
    // shows up on opening; "notes.txt" must be an existing regular file. A leading '-' is refused
    // first, so a mistyped option is never taken for a file, though "./-x.orbld" still works.
    auto ext = fs::path(arg).extension();
    std::error_code ec;
    return !arg.empty() && arg[0] != '-' && (ext == ".orbld" || ext == ".orblp" || fs::is_regular_file(arg, ec));
}

// Makes the path independent of later changes of the working directory. From /home/u, "../a.orbld"
// becomes /home/a.orbld. Normalizing is purely textual, so symbolic links aren't resolved, and on
// an error the argument is passed on as typed.
std::string absolute_path(const std::string& arg) {
    std::error_code ec;
    auto path = std::filesystem::absolute(arg, ec);
    return ec ? arg : path.lexically_normal().string();
}

}  // namespace

// The first argument decides the mode, and mode words are compared before file names: a file
// called "serve" has to be given as "./serve". Help, version and coordinator return before a Core
// is built; the other modes each build one after their arguments have been accepted.
int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    orb::app::CoreOptions core_options;
    core_options.argv.assign(argv, argv + argc);

    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << orb::app::kProductName << " " << orb::app::kVersion << "\n" << kUsage;
        return 0;
    }
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        std::cout << orb::app::kProductName << " " << orb::app::kVersion << "\n";
        return 0;
    }

    if (!args.empty() && args[0] == "coordinator") {
        orb::remote::CoordinatorOptions coordinator;
        if (auto error = orb::remote::parse_coordinator_args({args.begin() + 1, args.end()}, coordinator))
            return usage_error(*error);
        coordinator.pages = orb::shell::remote_pages();
        return orb::remote::run_coordinator_mode(std::move(coordinator));
    }

    core_options.remote_pages = orb::shell::remote_pages();
    if (!args.empty() && args[0] == "call") {
        orb::shell::CallOptions call;
        std::vector<std::string> rest;
        // "--events" is accepted anywhere after "call" and taken out, so what remains is the
        // command name and optionally its JSON.
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--events")
                call.print_events = true;
            else
                rest.push_back(args[i]);
        }
        if (rest.empty() || rest.size() > 2) return usage_error("call needs a command name and at most one JSON argument.");
        call.command = rest[0];
        if (rest.size() == 2) call.args_json = rest[1];
        orb::app::Core core(core_options);
        int code = orb::shell::run_call_mode(core, call);
        // The core is stopped explicitly once the command has its exit code, before the locals are
        // destroyed.
        core.shutdown();
        return code;
    }

    orb::shell::ServeOptions serve;
    bool serve_mode = false;
    if (!args.empty() && args[0] == "serve") {
        serve_mode = true;
        for (size_t i = 1; i < args.size(); ++i) {
            // A trailing "--port" without a value fails this test, can't pass as a file because of
            // its '-', and ends as an unknown option.
            if (args[i] == "--port" && i + 1 < args.size()) {
                char* end = nullptr;
                long port = std::strtol(args[i + 1].c_str(), &end, 10);
                // strtol stops at the first character it can't use, so "80x" leaves end on 'x' and
                // is refused. A number too big for long is clamped and then fails the range check.
                if (!end || *end || port < 0 || port > 65535) return usage_error("--port takes a number from 0 to 65535.");
                serve.port = static_cast<uint16_t>(port);
                ++i;
            } else if (is_file_argument(args[i]) && core_options.open_path.empty()) {
                // Only one file can be opened: with open_path already set, a second one falls
                // through to the error below.
                core_options.open_path = absolute_path(args[i]);
            } else {
                return usage_error("Unknown option for serve: " + args[i]);
            }
        }
    } else if (args.size() == 1 && is_file_argument(args[0])) {
        // Without a mode word exactly one argument is allowed, so a file followed by anything else
        // is reported as an unknown command.
        core_options.open_path = absolute_path(args[0]);
    } else if (!args.empty()) {
        return usage_error("Unknown command: " + args[0]);
    }

    orb::app::Core core(core_options);
    if (!serve_mode) {
        std::string why;
        if (orb::shell::desktop_available(argc, argv, why)) return orb::shell::run_desktop(core);
        // The fallback uses the same core, including the file to open, and serves with the default
        // ServeOptions because no port was parsed.
        std::cerr << why << "; starting browser mode instead.\n";
    }
    return orb::shell::run_browser_server(core, serve);
}
