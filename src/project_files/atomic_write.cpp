#include "project_files/atomic_write.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/write_all.h"

namespace orb::project_files {

namespace fs = std::filesystem;

namespace {

constexpr int kMaxLinkHops = 40;  // as the kernel allows before ELOOP
constexpr int kMaxNameTries = 64;
// Leaves room for the dot and the random suffix within a 255-byte name.
constexpr size_t kMaxStemBytes = 200;

std::string error_text(int err) { return std::strerror(err); }

// Follows a chain of symbolic links to the path the save must replace.
// A path that cannot be examined is answered as it is: the steps that follow
// report why it cannot be written.
std::optional<fs::path> final_path(fs::path path, int& err) {
    for (int hops = 0;; ++hops) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        if (hops == kMaxLinkHops) {
            err = ELOOP;
            return std::nullopt;
        }
        std::error_code ec;
        fs::path link = fs::read_symlink(path, ec);
        if (ec) {
            err = ec.value();
            return std::nullopt;
        }
        path = link.is_absolute() ? link : path.parent_path() / link;
    }
}

std::string random_suffix() {
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    unsigned char bytes[8] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        // Only for uniqueness, not secrecy: the clock does as well.
        auto now = static_cast<unsigned long long>(::clock()) ^ static_cast<unsigned long long>(::getpid()) << 20;
        std::memcpy(bytes, &now, sizeof bytes);
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(digits[b % 36]);
    return out;
}

// Makes the rename itself survive a power cut. Best effort: the data is safe
// either way, only which version a crash leaves behind is at stake.
void sync_folder(const fs::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

Result<void> write_file_atomically(const fs::path& requested, const std::string& text, Access access) {
    const bool owner_only = access == Access::owner_only;
    if (requested.empty()) return fail(error_text(ENOENT));
    int err = 0;
    auto resolved = final_path(requested, err);
    if (!resolved) return fail(error_text(err));
    const fs::path target = *resolved;

    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists && S_ISDIR(existing.st_mode)) return fail(error_text(EISDIR));
    if (exists && !S_ISREG(existing.st_mode)) return fail(std::string(kNotRegularFileText));
    if (exists && ::access(target.c_str(), W_OK) != 0) return fail(error_text(errno));

    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::string stem = target.filename().string().substr(0, kMaxStemBytes);

    // 0666 through the kernel applies the creation mask for us; a private file
    // is never readable by others, not even for the moment before the rename.
    fs::path temp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < kMaxNameTries; ++tries) {
        temp = folder / ("." + stem + "." + random_suffix() + ".tmp");
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, owner_only ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return fail(error_text(errno));
    }
    if (fd < 0) return fail(error_text(EEXIST));

    auto close_and_fail = [&](int code) -> Failure {
        if (fd >= 0) ::close(fd);
        ::unlink(temp.c_str());
        return fail(error_text(code));
    };

    if (exists) {
        // The owner first: a change of owner clears set-id bits that chmod then restores.
        if (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())
            (void)::fchown(fd, existing.st_uid, existing.st_gid);
        if (!owner_only && ::fchmod(fd, existing.st_mode & 07777) != 0) return close_and_fail(errno);
    }
    if (owner_only && ::fchmod(fd, 0600) != 0) return close_and_fail(errno);
    if (int failed = write_all(fd, text)) return close_and_fail(failed);
    if (::fsync(fd) != 0) return close_and_fail(errno);
    int closed = ::close(fd);
    fd = -1;
    if (closed != 0) return close_and_fail(errno);
    if (::rename(temp.c_str(), target.c_str()) != 0) return close_and_fail(errno);
    sync_folder(folder);
    return {};
}

}  // namespace orb::project_files
