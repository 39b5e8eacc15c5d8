// Replacing a file's content without ever leaving it half-written.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "common/result.h"

namespace orb::project_files {

// The description of a target that is neither a regular file nor a folder.
inline constexpr const char* kNotRegularFileText = "not a regular file";

// Writes `text` to `target` through a temporary file in the same folder,
// flushed to disk and then renamed over the target, so a failure at any point
// (full disk, crash, power cut) leaves the previous file as it was and no
// temporary file behind. Answers nothing on success, else the system's error
// text ("No space left on device").
//
// - An existing target keeps its permission bits (and, where we may, its
//   owner); a new file gets 0666 less the process's file-creation mask, as a
//   plain create would.
// - An existing target we may not write to is refused, as opening it for
//   writing would be, although the rename alone would get past it.
// - A target that is a symbolic link stays a link: the file it points at (at
//   the end of the chain) is replaced, and created if the link dangles.
// - With Access::owner_only the file is private: created 0600 and left 0600
//   whatever the existing file's bits were (for files that hold secrets).
// - No folder is created; the target may not be a folder.
// - Only a regular file is ever replaced: a device, a pipe or a socket at the
//   path (or at the end of its links) is refused and left as it is, since the
//   rename would put a plain file in its place.
enum class Access { as_before, owner_only };
Result<void> write_file_atomically(const std::filesystem::path& target, const std::string& text,
                                   Access access = Access::as_before);

}  // namespace orb::project_files
