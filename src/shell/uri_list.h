// Files dropped on a window arrive as a text/uri-list: one address a line,
// lines starting with '#' are comments. Only local file addresses name files
// the core can open.
#pragma once
#ifndef ORB_MODULE_SHELL
#error "shell/uri_list.h is internal to the shell module"
#endif

#include <string>
#include <string_view>
#include <vector>

namespace orb::shell {

// The local absolute paths of the file:// addresses in `text`, in order.
// Skipped: comment and empty lines, other schemes, files on another host,
// addresses that do not decode (a bad escape, "%00", a relative path) and
// paths that are not UTF-8, which a JSON text cannot carry unchanged.
// Lines may end in CRLF (as the format says), LF or CR.
std::vector<std::string> local_paths_from_uri_list(std::string_view text);

}  // namespace orb::shell
