/*
 * Runs one command and blocks until its answer has been printed. Real standard output is first set
 * aside for the answer and the events, while descriptor 1 is pointed at standard error. The answer
 * and the events may come from other threads; one mutex guards the printing, the exit code and the
 * answered flag.
 */
#include "shell/call_mode.h"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <iostream>
#include <mutex>

#include "bridge/request_text.h"
#include "logging/logger.h"

namespace orb::shell {

namespace {
constexpr const char* kNoWindowsText = "needs a window; it is not available in call mode.";
}  // namespace

int run_call_mode(app::Host& host, const CallOptions& options) {
    // Standard output carries only events and the answer: everything else the
    // process prints there (the log's copy, the OSC and audio status lines)
    // goes to standard error instead.
    std::fflush(stdout);
    // The copy keeps the original output reachable after dup2 replaces descriptor 1. If no copy
    // can be made, lines go to stdout itself.
    int answer_fd = ::dup(STDOUT_FILENO);
    FILE* answer_out = answer_fd >= 0 ? ::fdopen(answer_fd, "w") : nullptr;
    if (answer_out) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    else answer_out = stdout;
    logging::set_console_stream(stderr);
    auto print_line = [answer_out](const std::string& line) {
        std::fputs(line.c_str(), answer_out);
        std::fputc('\n', answer_out);
        std::fflush(answer_out);
    };

    host.lacks_window_facilities(kNoWindowsText);

    auto parsed = bridge::parse_request_text(options.args_json);
    if (!parsed) {
        std::cerr << "Invalid JSON arguments: " << parsed.error() << "\n";
        return 1;
    }
    const bridge::Json& args = parsed.value();

    std::mutex mutex;
    std::condition_variable answered_cv;
    bool answered = false;
    int exit_code = 0;

    int sink = -1;
    if (options.print_events) {
        sink = host.events().add_sink([&](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex);
            // Keeps the answer the last line: events emitted after it are not printed.
            if (answered) return;
            // The payload text is printed as it was emitted, keeping its key order.
            print_line(R"({"event":)" + bridge::Json(name).dump() + R"(,"payload":)" + payload + "}");
        });
    }

    host.setup();

    auto done = [&](bridge::Answer answer) {
        std::lock_guard lock(mutex);
        if (answer.failed()) {
            std::cerr << answer.error() << "\n" << std::flush;
            exit_code = 1;
        } else {
            print_line(answer.value().dump());
        }
        answered = true;
        answered_cv.notify_all();
    };
    host.call(options.command, args, done);

    std::unique_lock lock(mutex);
    // The answer may arrive before the wait starts, even inside call(); the predicate then lets it
    // through at once.
    answered_cv.wait(lock, [&] { return answered; });
    lock.unlock();
    // The sink captures locals by reference, so it must be removed before they go out of scope.
    if (sink >= 0) host.events().remove_sink(sink);
    if (answer_out != stdout) std::fclose(answer_out);
    return exit_code;
}

}  // namespace orb::shell
