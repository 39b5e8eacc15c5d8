/*
 * Formats a record once and sends that line to the console stream and then the log file, before
 * handing the same values to the event channel if one is set. install() has to come first: it
 * stores the path and then publishes it through an atomic flag, which log() checks before it
 * touches the path. No lock is held, as the path does not change after that.
 */
#include "logging/logger.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <ctime>

#include <nlohmann/json.hpp>

#include "bridge/events.h"
#include "common/write_all.h"

namespace orb::logging {

namespace {

// The log file path is written once, before installed_ is published.
std::string g_path;
std::atomic<bool> g_installed{false};
// Separate from g_installed because it is claimed before the path is stored: a second install() is
// turned away without touching the string, while readers go by the other flag.
std::atomic<bool> g_installing{false};
std::atomic<FILE*> g_console{stdout};

}  // namespace

const char* level_text(Level level) {
    switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
    }
    return "INFO";
}

const char* subsystem_label(std::string_view target) {
    auto has = [&](std::string_view word) { return target.find(word) != std::string_view::npos; };
    if (has("dmx") || has("enttec")) return "DMX";
    if (has("audio")) return "AUDIO";
    if (has("osc")) return "OSC";
    return "SYS";
}

std::string timestamp_now() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    struct tm local {};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &local);
    char buf[40];
    size_t n = strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    // The division cuts instead of rounding: 42999 microseconds give ".042", so the value stays
    // within 000 to 999.
    snprintf(buf + n, sizeof buf - n, ".%03d", static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

bool install(const std::filesystem::path& directory) {
    if (g_installing.exchange(true)) return false;
    g_path = (directory / kLogFileName).string();
    g_installed.store(true, std::memory_order_release);
    return true;
}

bool installed() { return g_installed.load(std::memory_order_acquire); }

std::filesystem::path log_file_path() { return installed() ? std::filesystem::path(g_path) : std::filesystem::path(); }

void set_console_stream(FILE* stream) { g_console.store(stream ? stream : stdout); }

void log(Level level, std::string_view target, std::string_view message) {
    if (!installed()) return;
    try {
        const std::string stamp = timestamp_now();
        const char* label = subsystem_label(target);
        std::string line;
        // 24 leaves room for the fixed parts: with "ERROR" and "AUDIO" they take 18 bytes, line
        // feed included.
        line.reserve(stamp.size() + message.size() + 24);
        line.append(stamp).append(" [").append(level_text(level)).append("] [").append(label).append("] ");
        line.append(message).push_back('\n');

        FILE* console = g_console.load();
        fwrite(line.data(), 1, line.size(), console);
        fflush(console);

        int fd = ::open(g_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            write_all(fd, line);  // a line that cannot be written is lost, never retried
            ::close(fd);
        }

        // Emitting comes last, so console and file have had their turn before a sink runs. The
        // ordered type keeps the fields in the order set here.
        if (auto* channel = bridge::app_handle()) {
            nlohmann::ordered_json payload;
            payload["level"] = level_text(level);
            payload["target"] = label;
            payload["message"] = std::string(message);
            payload["timestamp"] = stamp;
            channel->emit("log_message", payload);
        }
    } catch (...) {
        // Logging never takes the caller down.
    }
}

}  // namespace orb::logging
