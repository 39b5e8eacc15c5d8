#include "shell/uri_list.h"

#include <glib.h>

namespace orb::shell {

namespace {

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t";
    size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

// "file:///x" and "file://localhost/x" name this machine; some senders put
// their own host name there instead.
bool local_host(const char* host) {
    return !host || !*host || g_ascii_strcasecmp(host, "localhost") == 0 ||
           g_ascii_strcasecmp(host, g_get_host_name()) == 0;
}

}  // namespace

std::vector<std::string> local_paths_from_uri_list(std::string_view text) {
    // A NUL ends a line too: some senders terminate the list with one.
    constexpr std::string_view kLineEnds("\r\n\0", 3);
    std::vector<std::string> paths;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find_first_of(kLineEnds, pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = trim(text.substr(pos, end - pos));
        pos = end + 1;
        if (line.empty() || line.front() == '#') continue;

        std::string uri(line);
        gchar* host = nullptr;
        gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
        if (path && local_host(host) && g_path_is_absolute(path) && g_utf8_validate(path, -1, nullptr))
            paths.emplace_back(path);
        g_free(path);
        g_free(host);
    }
    return paths;
}

}  // namespace orb::shell
