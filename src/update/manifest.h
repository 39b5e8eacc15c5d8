// The update manifest (docs/update-manifest.md) and version numbers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/error.h"

namespace orb::update {

// MAJOR.MINOR.PATCH, each part at most nine digits.
struct Version {
    std::array<std::uint32_t, 3> parts{};
    auto operator<=>(const Version&) const = default;
};
std::optional<Version> parse_version(std::string_view text);

inline constexpr std::size_t kMaxManifestSize = 256u << 10;
inline constexpr std::size_t kMaxNotesSize = 64u << 10;
inline constexpr std::uint64_t kMaxArchiveSize = 1024ull << 20;

// One release as the manifest offers it for this platform.
struct Release {
    std::string version;
    std::string notes;
    std::string date;
    std::string url;        // https only
    std::string signature;  // the .minisig text, or its Base64
    std::uint64_t size = 0; // the archive's size in bytes; the download stops beyond it
};

// Reads the manifest's text; throws UpdateError saying what is wrong.
// A manifest without an entry for `platform` is refused too.
Release parse_manifest(std::string_view text, std::string_view platform);

// True for an address this updater may fetch: "https://" and a host.
bool is_https_url(std::string_view url);

// The platform's key in the manifest, e.g. "linux-x86_64".
std::string current_platform();

}  // namespace orb::update
