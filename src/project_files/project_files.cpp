/*
 * Loads and saves whole project files, each call ending in one Answer that holds either the result
 * or a prefixed error text. A load opens the path, turns away whatever is not a regular file,
 * reads to the end and then checks the bytes as UTF-8. A save screens the path for a NUL and
 * leaves the writing to write_file_atomically. No state is kept between calls.
 */
#include "project_files/project_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>

#include "project_files/atomic_write.h"

namespace orb::project_files {

namespace {

using bridge::Answer;

// A path with a NUL in it would name a different, shorter path to the system.
bool has_nul(const std::string& path) { return path.find('\0') != std::string::npos; }

// Gives the bytes or a bare error text; the caller adds the prefix. The type check uses fstat on
// the open descriptor, so it judges the very file that is read, even if the path is replaced
// meanwhile.
Result<std::string> read_whole_file(const std::string& path) {
    if (has_nul(path)) return fail(std::strerror(EINVAL));
    // Non-blocking so that a pipe cannot hold up the main thread in open().
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return fail(std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        // Saved first because close() may overwrite errno.
        int err = errno;
        ::close(fd);
        return fail(std::strerror(err));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : kNotRegularFileText);
    }
    std::string out;
    // The size is only a hint: the loop reads until read() returns 0, so a file that grows or
    // shrinks meanwhile is still read to its end.
    out.reserve(static_cast<size_t>(st.st_size));
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            return fail(std::strerror(err));
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        // Project text is mostly ASCII: skip it eight bytes at a time.
        while (end - p >= 8) {
            uint64_t word;
            std::memcpy(&word, p, sizeof word);
            // The mask picks the top bit of each byte, so byte order does not matter. A hit only
            // ends the fast path; the bytes are then taken one by one.
            if (word & 0x8080808080808080ull) break;
            p += 8;
        }
        if (p == end) break;
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t need;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            need = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            need = 2;
            if (c == 0xE0) lo = 0xA0;  // overlong
            if (c == 0xED) hi = 0x9F;  // UTF-16 surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            need = 3;
            if (c == 0xF0) lo = 0x90;  // overlong
            if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
        } else {
            return false;  // continuation byte, overlong lead C0/C1, or F5..FF
        }
        // Needs the lead byte plus `need` more. With E2 82 at the end, two bytes remain and need
        // is 2, so the sequence is cut short.
        if (static_cast<size_t>(end - p) <= need) return false;
        if (p[1] < lo || p[1] > hi) return false;
        for (size_t i = 2; i <= need; ++i)
            if ((p[i] & 0xC0) != 0x80) return false;
        p += need + 1;
    }
    return true;
}

Answer load_project_file(const LoadProjectRequest& request) {
    auto read = read_whole_file(request.path);
    if (!read) return Answer::fail(kReadErrorPrefix + read.error());
    if (!is_valid_utf8(read.value())) return Answer::fail(std::string(kReadErrorPrefix) + kNotUtf8Text);
    return Answer::ok(std::move(read).value());
}

Answer save_project_file(const SaveProjectRequest& request) {
    if (has_nul(request.path)) return Answer::fail(kSaveErrorPrefix + std::string(std::strerror(EINVAL)));
    if (auto written = write_file_atomically(request.path, request.contents); !written)
        return Answer::fail(kSaveErrorPrefix + written.error());
    return Answer::ok();
}

}  // namespace orb::project_files
