// Recovery files: the text of a window's unsaved document, written now and
// then while it has unsaved changes, so that a crash, a power cut or a kill
// loses little. Each window writes under its own token in "recovery/" of the
// data folder; the user's own project file is never touched.
//
// While a process runs, it holds an flock on "TOKEN.lock" for every file it
// wrote. A file whose lock can be taken belongs to no running window: it is
// left over from a process that ended without removing it, and the next
// start offers it. Two windows or two processes never write the same file,
// and never take one whose writer is alive.
//
// A window may send its text in pieces, over several requests: each request
// carries new text, or a range of the pieces of the window's previous text
// that are the same this time. The file is written when the last piece is in,
// so a window with a large project sends only what its edits changed, a
// little at a time, and the file is never half-written.
#pragma once
#ifndef ORB_MODULE_APP
#error "app/recovery_store.h is internal to the app module"
#endif

#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orb::app {

inline constexpr const char* kRecoveryFolderName = "recovery";
inline constexpr const char* kRecoveryExtension = ".orbrecover";
inline constexpr size_t kMaxRecoveryBytes = size_t{512} << 20;
inline constexpr size_t kMaxRecoveryFiles = 32;
inline constexpr const char* kRecoveryInUse = "the recovery file belongs to a running window";
inline constexpr const char* kRecoveryFailedPrefix = "Failed to write the recovery file: ";
inline constexpr const char* kRecoveryTooLarge = "the document is too large for a recovery file";
inline constexpr size_t kMaxRecoveryPieces = size_t{1} << 22;
inline constexpr const char* kRecoveryNoDraft = "the recovery text was not started";
inline constexpr const char* kRecoveryBadPiece =
    "a recovery piece must be text or [first, count] of the previous text's pieces";

// Tokens are 1 to 64 letters, digits, '-' or '_', so they never name a path.
bool valid_recovery_token(const std::string& token);

class RecoveryStore {
public:
    explicit RecoveryStore(std::filesystem::path folder);
    // A clean quit: this process's files are removed.
    ~RecoveryStore();
    RecoveryStore(const RecoveryStore&) = delete;
    RecoveryStore& operator=(const RecoveryStore&) = delete;

    // Writes the text atomically under `token`; the error text on failure.
    Result<void> write(const std::string& token, const std::string& text);
    // One request of a text sent in pieces (a JSON array of strings and
    // [first, count] ranges of the previous text's pieces). `start` begins a
    // new text, `end` writes it; the error text on failure, after which the
    // text must be sent again from its start, whole.
    Result<void> write_pieces(const std::string& token, const nlohmann::json& pieces, bool start, bool end);
    // Files no running window holds, as [{token, text}] ({token, error} for
    // one that cannot be read whole), oldest first, at most kMaxRecoveryFiles.
    nlohmann::json orphans();
    // Removes the file of `token` (this process's, or an orphan); nothing when
    // there is none; the error text when a running window holds it.
    Result<void> remove(const std::string& token);

private:
    std::filesystem::path file_of(const std::string& token) const;
    std::filesystem::path lock_of(const std::string& token) const;
    // An open descriptor holding the token's lock, or -1 when someone holds it.
    int take_lock(const std::string& token) const;

    Result<void> write_locked(const std::string& token, const std::string& text);

    using Pieces = std::vector<std::shared_ptr<const std::string>>;
    struct Draft {
        Pieces pieces;
        size_t bytes = 0;
    };

    std::filesystem::path folder_;
    std::mutex mutex_;
    std::map<std::string, int> held_;       // token -> descriptor holding its lock
    std::map<std::string, Pieces> sent_;    // token -> the pieces of its last written text
    std::map<std::string, Draft> drafts_;   // token -> the text being sent
};

}  // namespace orb::app
