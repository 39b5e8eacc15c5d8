/*
 * Unpacks a release in one pass over the tar stream. unpack_release makes the destination and
 * hands over to unpack, which checks each entry's name, type and size before it moves the path
 * below the destination and passes it to libarchive's disk writer. A failed check or call throws,
 * the smart pointers free both archive handles, and unpack_release removes the partly filled
 * folder.
 */
#include "update/archive.h"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <string>
#include <vector>

namespace orb::update {

namespace fs = std::filesystem;

namespace {

using Reader = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using Writer = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

[[noreturn]] void refuse(const std::string& why) { throw UpdateError("The update archive is unsafe: " + why); }

// Splits at slashes and drops empty and "." parts, so "./app//bin/" gives app and bin. A ".." is
// kept, because the callers look for it in order to refuse the path.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A link may point only downwards: a relative target without "..". Then every
// link in a chain of links also starts inside the folder and goes deeper, so no
// chain can leave it (a ".." after a link to "." could).
bool points_inside(const std::string& target) {
    // "libx.so.1" and "lib/x" pass; "/lib/x", "../x" and an empty target do not.
    if (target.empty() || target[0] == '/') return false;
    for (auto& part : components(target))
        if (part == "..") return false;
    return true;
}

void unpack(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits) {
    Reader in(archive_read_new(), archive_read_free);
    // Only gzip, xz and tar are enabled, so libarchive rejects other formats and no further
    // parsers see the data.
    archive_read_support_filter_gzip(in.get());
    archive_read_support_filter_xz(in.get());
    archive_read_support_format_tar(in.get());
    if (archive_read_open_filename(in.get(), archive.c_str(), 1 << 16) != ARCHIVE_OK)
        throw UpdateError(std::string("The update archive could not be opened: ") + archive_error_string(in.get()));

    Writer out(archive_write_disk_new(), archive_write_free);
    // The writer makes its own checks for ".." and for paths through symbolic links, behind those
    // made below. It does not overwrite a file that exists already.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);

    std::string top;
    std::size_t entries = 0;
    std::uint64_t total = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        int r = archive_read_next_header(in.get(), &entry);
        if (r == ARCHIVE_EOF) break;
        // Warnings from libarchive count as damage too: anything but OK or the end stops the
        // update.
        if (r != ARCHIVE_OK) throw UpdateError(std::string("The update archive is damaged: ") + archive_error_string(in.get()));
        // Counted before the name is looked at, so entries that are skipped later also use up the
        // limit.
        if (++entries > limits.max_entries) refuse("it has too many entries");

        const char* raw = archive_entry_pathname(entry);
        std::string name = raw ? raw : "";
        if (name.empty() || name.size() > 1024) refuse("an entry has no name or a very long one");
        if (name[0] == '/') refuse("absolute path " + name);
        auto parts = components(name);
        for (auto& p : parts)
            if (p == "..") refuse("path with \"..\": " + name);
        // A name such as "./" has no parts left and names nothing to unpack.
        if (parts.empty()) continue;
        // The first named entry sets the top folder for all later ones. After "app/bin/x" an entry
        // "other/y" is refused, and "app/bin/x" itself is written as "bin/x".
        if (top.empty()) top = parts[0];
        if (parts[0] != top) refuse("entries outside the top folder " + top + ": " + name);
        parts.erase(parts.begin());

        auto type = archive_entry_filetype(entry);
        // A hard link is marked by its link field and not by a file type of its own, so the type
        // check below would not catch it.
        if (archive_entry_hardlink(entry)) refuse("hard link " + name);
        if (type == AE_IFLNK) {
            const char* t = archive_entry_symlink(entry);
            std::string target = t ? t : "";
            if (!points_inside(target)) refuse("link that may leave the folder: " + name + " -> " + target);
        } else if (type != AE_IFREG && type != AE_IFDIR) {
            refuse("special file " + name);
        }
        if (parts.empty()) continue;  // the top folder itself

        auto size = archive_entry_size(entry);
        if (size < 0) refuse("entry of unknown size " + name);
        total += static_cast<std::uint64_t>(size);
        // Checked before the entry is written, on the running sum of the declared sizes. With the
        // default of 2 GiB, an entry of 1.5 GiB passes and a following one of 1 GiB is refused.
        if (total > limits.max_total_bytes) refuse("it unpacks to more than allowed");

        fs::path target = dest;
        for (auto& p : parts) target /= p;
        archive_entry_set_pathname(entry, target.c_str());
        // Clears the set-id and sticky bits and write access for group and others: 04777 becomes
        // 0755 and 0666 becomes 0644.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
        archive_entry_set_uid(entry, 0);
        archive_entry_set_gid(entry, 0);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK)
            throw UpdateError(std::string("The update could not be unpacked: ") + archive_error_string(out.get()));
        if (type == AE_IFREG && size > 0) {
            const void* block;
            size_t len;
            la_int64_t offset;
            for (;;) {
                int rr = archive_read_data_block(in.get(), &block, &len, &offset);
                if (rr == ARCHIVE_EOF) break;
                if (rr != ARCHIVE_OK) throw UpdateError(std::string("The update archive is damaged: ") + archive_error_string(in.get()));
                // The offset is passed on because a sparse file's blocks can have gaps between
                // them.
                if (archive_write_data_block(out.get(), block, len, offset) != ARCHIVE_OK)
                    throw UpdateError(std::string("The update could not be unpacked: ") + archive_error_string(out.get()));
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK)
            throw UpdateError(std::string("The update could not be unpacked: ") + archive_error_string(out.get()));
    }
    if (top.empty()) throw UpdateError("The update archive is empty.");
    // Closing sets the directory modes and times that the writer had put off. It is called here
    // because the smart pointer would ignore a failure.
    if (archive_write_close(out.get()) != ARCHIVE_OK)
        throw UpdateError(std::string("The update could not be unpacked: ") + archive_error_string(out.get()));
}

}  // namespace

void unpack_release(const fs::path& archive, const fs::path& dest, const UnpackLimits& limits) {
    std::error_code ec;
    if (fs::exists(dest, ec)) throw UpdateError("The folder for the update exists already: " + dest.string());
    // Makes one level only, so the parent must exist. It also gives false when the folder appeared
    // after the check above, so the clean-up below removes only a folder made here.
    if (!fs::create_directory(dest, ec)) throw UpdateError("The folder for the update could not be made: " + ec.message());
    try {
        unpack(archive, dest, limits);
    } catch (...) {
        // The error code form does not throw, so a failed clean-up cannot replace the exception
        // that explains the problem.
        fs::remove_all(dest, ec);
        throw;
    }
}

}  // namespace orb::update
