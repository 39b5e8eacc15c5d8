#include "project_files/project_files.h"

namespace orb::project_files {

bridge::Answer load_project_file(const LoadProjectRequest&) {
    return bridge::Answer::fail("The command 'load_project_file' is not available yet in this build.");
}

bridge::Answer save_project_file(const SaveProjectRequest&) {
    return bridge::Answer::fail("The command 'save_project_file' is not available yet in this build.");
}

}  // namespace orb::project_files
