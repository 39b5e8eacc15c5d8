// Replacing a file's content without ever leaving it half-written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace orb::project_files {

// Writes `text` to `target` through a temporary file in the same folder,
// flushed to disk and then renamed over the target, so a failure at any point
// (full disk, crash, power cut) leaves the previous file as it was. Keeps an
// existing target's permission bits. Answers the system's error text.
std::optional<std::string> write_file_atomically(const std::filesystem::path& target, const std::string& text);

}  // namespace orb::project_files
