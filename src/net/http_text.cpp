/*
 * Finds single values in a request target or Cookie header by walking the text piece by piece, and
 * compares secrets. The lookups copy nothing: a value found is a view into the caller's text and
 * must not outlive it.
 */
#include "net/http_text.h"

#include <sodium.h>

namespace orb::net {

std::string_view query_value(std::string_view target, std::string_view key) {
    auto q = target.find('?');
    if (q == std::string_view::npos) return {};
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        // Without '=', eq is npos and substr yields the whole pair, so "/ws?instanceId" matches
        // its key with an empty value. The first match wins.
        if (pair.substr(0, eq) == key) return eq == std::string_view::npos ? std::string_view{} : pair.substr(eq + 1);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return {};
}

std::string_view cookie_value(std::string_view cookies, std::string_view name) {
    while (!cookies.empty()) {
        auto semi = cookies.find(';');
        std::string_view part = cookies.substr(0, semi);
        while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
        auto eq = part.find('=');
        if (eq != std::string_view::npos && part.substr(0, eq) == name) return part.substr(eq + 1);
        if (semi == std::string_view::npos) break;
        cookies.remove_prefix(semi + 1);
    }
    return {};
}

bool same_secret(std::string_view a, std::string_view b) {
    // Lengths must agree first, since sodium_memcmp reads a.size() bytes from both.
    if (a.size() != b.size()) return false;
    // sodium_memcmp needs no sodium_init: it is a plain constant-time loop.
    return a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

}  // namespace orb::net
