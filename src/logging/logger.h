// The process-wide logger: one line per record to standard output and to
// "orbelune.log", and, once the application handle is set, a "log_message"
// event to every window.
//
// No lock, no buffer, no open file: every record opens the file for appending,
// writes its whole line and closes it, so lines from different threads never
// overwrite each other and every line is on disk when log() returns.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace orb::logging {

enum class Level { error, warn, info, debug, trace };

inline constexpr const char* kLogFileName = "orbelune.log";

const char* level_text(Level level);

// "DMX", "AUDIO", "OSC" or "SYS", by the first matching rule on the target.
const char* subsystem_label(std::string_view target);

// The local time as "2025-03-07 09:05:03.042".
std::string timestamp_now();

// Installs the logger for `directory`. Answers false when a logger is
// installed already (the first one stays).
bool install(const std::filesystem::path& directory);

bool installed();
std::filesystem::path log_file_path();

// Where the standard-output copy of each line goes. Call mode points it at
// standard error so that standard output holds only events and the answer.
void set_console_stream(FILE* stream);

// Writes one record. Records before install() are dropped. Any thread.
void log(Level level, std::string_view target, std::string_view message);

// Sends the records of the libraries inside the process through log(), each
// with its own target: GLib and everything built on it (GTK, GDK, GIO,
// WebKit) as "glib::<domain>", libserialport's debug output as
// "libserialport", and alsa-lib's error reports as "alsa::audio". Debug
// chatter stays behind each library's own switch (G_MESSAGES_DEBUG,
// LIBSERIALPORT_DEBUG), as it does without us. Once per process; later
// calls do nothing. Main thread, right after install().
void install_library_routes();

// Targets of the routed libraries.
inline constexpr const char* kTargetGlibPrefix = "glib";
inline constexpr const char* kTargetSerialPortLib = "libserialport";
inline constexpr const char* kTargetAlsaLib = "alsa::audio";

// Module targets of the program's own code.
inline constexpr const char* kTargetApp = "orbelune_design::app";
inline constexpr const char* kTargetShell = "orbelune_design::shell";

}  // namespace orb::logging

#define ORB_LOG_ERROR(target, msg) ::orb::logging::log(::orb::logging::Level::error, target, msg)
#define ORB_LOG_WARN(target, msg) ::orb::logging::log(::orb::logging::Level::warn, target, msg)
#define ORB_LOG_INFO(target, msg) ::orb::logging::log(::orb::logging::Level::info, target, msg)
#define ORB_LOG_DEBUG(target, msg) ::orb::logging::log(::orb::logging::Level::debug, target, msg)
#define ORB_LOG_TRACE(target, msg) ::orb::logging::log(::orb::logging::Level::trace, target, msg)
