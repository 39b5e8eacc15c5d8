/*
 * Gives tests one process-wide log they can search. A lookup first goes through the one-time
 * setup, which creates the folder, silences the console and installs the logger, and then scans
 * the file from the start.
 */
#include "enttec/testing/test_log.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "logging/logger.h"

namespace orb::enttec::testing {

namespace {
// A writable array, because mkdtemp replaces the X characters in place; the exit handler later
// removes that same path.
char g_dir[] = "/tmp/orb-dmx-log.XXXXXX";

void remove_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}
}  // namespace

std::filesystem::path test_log_file() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (!::mkdtemp(g_dir)) throw std::runtime_error("mkdtemp failed");
        std::atexit(remove_dir);
        logging::set_console_stream(std::fopen("/dev/null", "w"));
        logging::install(g_dir);
    });
    return logging::log_file_path();
}

std::vector<std::string> log_lines_containing(std::string_view text) {
    std::vector<std::string> out;
    std::ifstream in(test_log_file());
    for (std::string line; std::getline(in, line);)
        if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
}

}  // namespace orb::enttec::testing
