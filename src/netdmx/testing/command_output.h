// For tests that drive a real peer's command-line tools.
#pragma once

#include <cstdio>
#include <string>

namespace orb::netdmx::testing {

// What `command` (run by the shell) writes to its standard output.
inline std::string command_output(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    return out;
}

}  // namespace orb::netdmx::testing
