// The UI's built files (ui/dist), compiled into the executable.
#pragma once
#ifndef ORB_MODULE_SHELL
#error "shell/ui_files.h is internal to the shell module"
#endif

#include <string_view>

namespace orb::shell {

struct UiFile {
    std::string_view path;  // "index.html", "assets/index-1a2b.js"
    std::string_view mime;
    std::string_view body;
};

// The file for a request path ("/" and "" mean index.html); null when unknown.
const UiFile* find_ui_file(std::string_view path);

}  // namespace orb::shell
