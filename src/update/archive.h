// Unpacking a release archive (.tar.gz) without letting it write outside its folder.
#pragma once

#include <cstdint>
#include <filesystem>

#include "update/error.h"

namespace orb::update {

struct UnpackLimits {
    std::uint64_t max_total_bytes = 2048ull << 20;
    std::size_t max_entries = 20000;
};

// Unpacks `archive` into `dest` (which must not exist yet). Every entry must
// sit under one top folder, which is dropped. Refused, with UpdateError and
// `dest` removed again: absolute paths, "..", links that point outside the
// folder or at an absolute path, hard links, device files, pipes and sockets,
// and archives beyond the limits. Modes keep only the permission bits.
void unpack_release(const std::filesystem::path& archive, const std::filesystem::path& dest,
                    const UnpackLimits& limits = {});

}  // namespace orb::update
