// Whole-file access to project files for the UI: read a file as text, write
// text to a file. The core never looks into the text.
#pragma once

#include <string_view>

#include "bridge/answer.h"
#include "project_files/atomic_write.h"
#include "project_files/project_requests.h"

namespace orb::project_files {

inline constexpr const char* kReadErrorPrefix = "Failed to read project: ";
inline constexpr const char* kSaveErrorPrefix = "Failed to save project: ";
// The descriptions of the failures that have no system error text of their own.
inline constexpr const char* kNotUtf8Text = "the file is not valid UTF-8 text";

// Command `load_project_file` (sync): the file's whole text, unchanged, or the
// read error. Content that is not valid UTF-8 is refused, never repaired.
// Only regular files are read: a folder, a pipe or a device is refused
// without waiting on it.
bridge::Answer load_project_file(const LoadProjectRequest& request);

// Command `save_project_file` (sync): null, or the save error. The text goes
// through write_file_atomically, so a failed save leaves the previous file
// as it was. No folder is created, no backup kept, nothing logged.
bridge::Answer save_project_file(const SaveProjectRequest& request);

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes);

}  // namespace orb::project_files
