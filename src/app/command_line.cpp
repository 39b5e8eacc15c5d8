/*
 * Sorts the program's arguments into a mode with its options, and prints the help, version and
 * usage texts. parse_command_line compares the first argument with each mode word in turn and
 * returns at the first match; what remains must be a single file or nothing, and both mean the
 * window. A bad command line comes back as a value in Mode::error, so the caller decides when to
 * print it. The print functions return the exit code.
 */
#include "app/command_line.h"

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "app/app_config.h"
#include "app/app_version.h"

namespace orb::app {

namespace {

constexpr const char* kUsage =
    "Usage:\n"
    "  orbelune-design [FILE]                 open the designer in a desktop window\n"
    "  orbelune-design serve [--port N] [FILE]\n"
    "                                         serve the designer to a browser on 127.0.0.1\n"
    "  orbelune-design call NAME [JSON] [--events]\n"
    "                                         run one command and print its answer\n"
    "  orbelune-design coordinator [--listen HOST:PORT] [--tls-cert FILE --tls-key FILE] [--behind-proxy]\n"
    "                                         relay remote play between main windows and phones\n"
    "                                         (default 0.0.0.0:9100; wss/https with a PEM certificate\n"
    "                                         and key, ws/http without)\n"
    "  orbelune-design --help | --version\n";

// A project or play-show file to open at start: one of ours by its name, or any existing file.
bool is_file_argument(const std::string& arg) {
    namespace fs = std::filesystem;
    auto ext = fs::path(arg).extension();
    std::error_code ec;
    // Our own extensions pass even when no such file exists; other names must be a regular file. A
    // leading dash marks an option, whatever the extension. The ec overload keeps a failing lookup
    // from throwing.
    return !arg.empty() && arg[0] != '-' && (ext == ".orbld" || ext == ".orblp" || fs::is_regular_file(arg, ec));
}

std::string absolute_path(const std::string& arg) {
    std::error_code ec;
    auto path = std::filesystem::absolute(arg, ec);
    // lexically_normal works on the text alone: /a/b/../show.orbld becomes /a/show.orbld without
    // following links. If the current directory cannot be read, the argument is kept as typed.
    return ec ? arg : path.lexically_normal().string();
}

CommandLine refuse(std::string text) {
    // Starts from a fresh value, so nothing parsed before the mistake reaches the caller.
    CommandLine out;
    out.mode = Mode::error;
    out.error = std::move(text);
    return out;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine out;
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        out.mode = Mode::help;
        return out;
    }
    if (!args.empty() && (args[0] == "--version" || args[0] == "-V")) {
        out.mode = Mode::version;
        return out;
    }
    if (!args.empty() && args[0] == "call") {
        out.mode = Mode::call;
        std::vector<std::string> rest;
        for (size_t i = 1; i < args.size(); ++i) {
            // The flag may stand anywhere after call: "play_audio --events {}" leaves play_audio
            // and {} in rest.
            if (args[i] == "--events")
                out.print_events = true;
            else
                rest.push_back(args[i]);
        }
        if (rest.empty() || rest.size() > 2) return refuse("call needs a command name and at most one JSON argument.");
        out.command = rest[0];
        // Not parsed here; without it the default "{}" stays.
        if (rest.size() == 2) out.args_json = rest[1];
        return out;
    }
    if (!args.empty() && args[0] == "coordinator") {
        out.mode = Mode::coordinator;
        out.coordinator_args.assign(args.begin() + 1, args.end());
        return out;
    }
    if (!args.empty() && args[0] == "serve") {
        out.mode = Mode::serve;
        for (size_t i = 1; i < args.size(); ++i) {
            if (args[i] == "--port" && i + 1 < args.size()) {
                char* end = nullptr;
                long port = std::strtol(args[i + 1].c_str(), &end, 10);
                // strtol stops at the first character it cannot use, so 80x leaves *end at x. A
                // number too big for long comes back as LONG_MAX or LONG_MIN and fails the range
                // test.
                if (!end || *end || port < 0 || port > 65535) return refuse("--port takes a number from 0 to 65535.");
                out.port = static_cast<uint16_t>(port);
                ++i;
            } else if (is_file_argument(args[i]) && out.open_path.empty()) {
                // Only the first file gets here; a second finds open_path filled and is refused
                // below.
                out.open_path = absolute_path(args[i]);
            } else {
                return refuse("Unknown option for serve: " + args[i]);
            }
        }
        return out;
    }
    if (args.size() == 1 && is_file_argument(args[0])) {
        out.open_path = absolute_path(args[0]);
    } else if (!args.empty()) {
        return refuse("Unknown command: " + args[0]);
    }
    return out;
}

int print_help() {
    std::cout << kProductName << " " << kVersion << "\n" << kUsage;
    return 0;
}

int print_version() {
    std::cout << kProductName << " " << kVersion << "\n";
    return 0;
}

int usage_error(const std::string& text) {
    // Goes to stderr, so a script reading stdout does not take it for an answer.
    std::cerr << text << "\n" << kUsage;
    return 2;
}

}  // namespace orb::app
