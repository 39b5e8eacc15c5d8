#include "shell/remote_pages.h"

#include "shell/ui_files.h"

namespace orb::shell {

remote::PageLookup remote_pages() {
    return [](std::string_view path) -> std::optional<remote::PageFile> {
        // find_ui_file answers index.html for an empty path; the coordinator never serves that.
        if (path.empty()) return std::nullopt;
        const UiFile* file = find_ui_file(path);
        if (!file) return std::nullopt;
        return remote::PageFile{file->mime, file->body};
    };
}

}  // namespace orb::shell
