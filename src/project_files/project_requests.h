/*
 * Plain argument structs for the load and save commands, without checks.
 */
#pragma once

#include <string>

namespace orb::project_files {

struct LoadProjectRequest {
    std::string path;
};

struct SaveProjectRequest {
    std::string path;
    std::string contents;
};

}  // namespace orb::project_files
