// HTTPS fetches for the updater (libcurl): https only, redirects to https only,
// size limits and time-outs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "update/error.h"

namespace orb::update {

struct FetchOptions {
    std::string ca_file;             // a private certificate authority; empty: the system's
    long connect_timeout_s = 10;
    long stall_timeout_s = 20;       // fewer than 1 byte/s for this long ends the transfer
    long total_timeout_s = 0;        // the whole transfer at most this long; 0: no cap
};

// GET `url`; the body, at most `max_bytes` long. Throws UpdateError.
std::string fetch_text(const std::string& url, const FetchOptions& options, std::uint64_t max_bytes);

// GET `url` into `dest` (created or truncated). The body must be exactly
// `size` bytes: more stops the transfer, fewer is an error. Throws UpdateError.
void fetch_file(const std::string& url, const FetchOptions& options, std::uint64_t size,
                const std::filesystem::path& dest);

}  // namespace orb::update
