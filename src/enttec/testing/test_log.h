// The process logger for tests: installed once into a private temporary
// folder, with its console copy thrown away, so tests can look for records.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace orb::enttec::testing {

// Installs the logger on first use; later calls answer the same file.
std::filesystem::path test_log_file();

// Every line of the log file that contains `text`.
std::vector<std::string> log_lines_containing(std::string_view text);

}  // namespace orb::enttec::testing
