// Whole-file access to project files for the UI: read a file as text, write
// text to a file. The core never looks into the text.
#pragma once

#include "bridge/answer.h"
#include "project_files/project_requests.h"

namespace orb::project_files {

inline constexpr const char* kReadErrorPrefix = "Failed to read project: ";
inline constexpr const char* kSaveErrorPrefix = "Failed to save project: ";

// Command `load_project_file` (sync): the file's text, or the read error.
bridge::Answer load_project_file(const LoadProjectRequest& request);

// Command `save_project_file` (sync): null, or the save error.
bridge::Answer save_project_file(const SaveProjectRequest& request);

}  // namespace orb::project_files
