// Routes the log output of the C libraries inside the process into our
// logger, so that their records land in the same file and console as ours.
#include <alsa/asoundlib.h>
#include <glib.h>
#include <libserialport.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "logging/logger.h"

namespace orb::logging {

namespace {

std::string vformat(const char* format, va_list args) {
    va_list copy;
    va_copy(copy, args);
    char small[512];
    int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return {};
    if (static_cast<size_t>(n) < sizeof small) return std::string(small, static_cast<size_t>(n));
    std::string out(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<size_t>(n));
    return out;
}

// The libraries end their texts with a line feed of their own; our line adds one.
void strip_trailing_newlines(std::string& text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
}

std::string_view field_text(const GLogField& field) {
    if (!field.value) return {};
    const char* text = static_cast<const char*>(field.value);
    return field.length < 0 ? std::string_view(text) : std::string_view(text, static_cast<size_t>(field.length));
}

Level level_from_glib(GLogLevelFlags flags) {
    if (flags & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) return Level::error;
    if (flags & G_LOG_LEVEL_WARNING) return Level::warn;
    if (flags & (G_LOG_LEVEL_MESSAGE | G_LOG_LEVEL_INFO)) return Level::info;
    return Level::debug;
}

// Every GLib record of the process ends up here, the old g_log() API included
// (its default handler forwards to the writer). GLib itself sends records
// that arrive while this writer runs on the same thread to its fallback
// writer, so an event that makes a web view warn cannot loop back forever.
// A fatal record still aborts after we return, as GLib decides.
GLogWriterOutput glib_writer(GLogLevelFlags flags, const GLogField* fields, gsize n_fields, gpointer) {
    std::string domain;
    bool has_domain = false;
    std::string_view message;
    for (gsize i = 0; i < n_fields; ++i) {
        std::string_view key = fields[i].key ? fields[i].key : "";
        if (key == "MESSAGE") {
            message = field_text(fields[i]);
        } else if (key == "GLIB_DOMAIN") {
            domain = std::string(field_text(fields[i]));
            has_domain = true;
        }
    }
    // Debug and info records are GLib's own chatter: only what G_MESSAGES_DEBUG
    // asks for, as GLib's default writer does.
    if (g_log_writer_default_would_drop(flags, has_domain ? domain.c_str() : nullptr)) return G_LOG_WRITER_HANDLED;
    std::string target = kTargetGlibPrefix;
    if (has_domain && !domain.empty()) target.append("::").append(domain);
    log(level_from_glib(flags), target, message);
    return G_LOG_WRITER_HANDLED;
}

void serialport_debug(const char* format, ...) {
    // libserialport's own default handler prints only with this switch set.
    if (!std::getenv("LIBSERIALPORT_DEBUG")) return;
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    strip_trailing_newlines(text);
    log(Level::debug, kTargetSerialPortLib, text);
}

// Same wording as alsa-lib's default handler, which writes to standard error.
void alsa_error(const char* file, int line, const char* function, int err, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string text = vformat(format, args);
    va_end(args);
    strip_trailing_newlines(text);
    std::string message = "ALSA lib ";
    message.append(file ? file : "?").append(":").append(std::to_string(line)).append(":(");
    message.append(function ? function : "?").append(") ").append(text);
    if (err) message.append(": ").append(snd_strerror(err));
    log(Level::warn, kTargetAlsaLib, message);
}

}  // namespace

void install_library_routes() {
    static std::once_flag once;
    // GLib aborts the process when a writer is set twice.
    std::call_once(once, [] {
        g_log_set_writer_func(glib_writer, nullptr, nullptr);
        sp_set_debug_handler(serialport_debug);
        snd_lib_error_set_handler(alsa_error);
    });
}

}  // namespace orb::logging
