#pragma once
// Writes all of a buffer to a descriptor, going on after a signal or a short
// write: what the logger, the atomic file writer and the interface simulator
// all need.
//
//   if (int err = write_all(fd, text)) return fail(std::strerror(err));
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace orb {

// 0 when everything was written, else the errno of the write that failed.
inline int write_all(int fd, const void* data, std::size_t size) {
    const auto* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return 0;
}

inline int write_all(int fd, std::string_view text) { return write_all(fd, text.data(), text.size()); }
inline int write_all(int fd, std::span<const std::uint8_t> bytes) { return write_all(fd, bytes.data(), bytes.size()); }

}  // namespace orb
