/*
 * Keeps one recovery file per token and uses flock to tell live files from abandoned ones. A first
 * write takes the token's lock and stores the descriptor in held_, where it stays until remove()
 * or the destructor. Text arrives whole through write(), or through write_pieces(), which gathers
 * a draft, may reuse pieces of the previous text from sent_, and joins them at the end. Both
 * finish in write_locked(). The public operations validate tokens before building paths from them,
 * and mutex_ guards the three maps.
 */
#include "app/recovery_store.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "project_files/atomic_write.h"

namespace orb::app {

namespace fs = std::filesystem;

bool valid_recovery_token(const std::string& token) {
    if (token.empty() || token.size() > 64) return false;
    return std::all_of(token.begin(), token.end(), [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    });
}

namespace {
// A JSON integer may be stored as signed even when it isn't negative, so both forms are accepted;
// -1 and 2.0 are not.
bool is_count(const nlohmann::json& v) {
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0);
}
}  // namespace

RecoveryStore::RecoveryStore(fs::path folder) : folder_(std::move(folder)) {}

RecoveryStore::~RecoveryStore() {
    std::lock_guard lock(mutex_);
    for (auto& [token, fd] : held_) {
        // The files go before the descriptor is closed, because closing releases the lock and
        // would let another process see them as orphans.
        std::error_code ec;
        fs::remove(file_of(token), ec);
        fs::remove(lock_of(token), ec);
        ::close(fd);
    }
    held_.clear();
}

fs::path RecoveryStore::file_of(const std::string& token) const { return folder_ / (token + kRecoveryExtension); }
fs::path RecoveryStore::lock_of(const std::string& token) const { return folder_ / (token + ".lock"); }

int RecoveryStore::take_lock(const std::string& token) const {
    int fd = ::open(lock_of(token).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // LOCK_NB makes a held lock fail at once instead of blocking the caller. The lock belongs to
    // this open descriptor, so a second open in the same process is refused too.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Result<void> RecoveryStore::write(const std::string& token, const std::string& text) {
    if (!valid_recovery_token(token)) return fail("not a recovery token: " + token.substr(0, 64));
    if (text.size() > kMaxRecoveryBytes) return fail(kRecoveryTooLarge);
    std::lock_guard lock(mutex_);
    // A whole text has no pieces, so the old ones are forgotten; a later range fails until a text
    // has been sent in pieces again.
    sent_.erase(token);
    drafts_.erase(token);
    return write_locked(token, text);
}

Result<void> RecoveryStore::write_pieces(const std::string& token, const nlohmann::json& pieces, bool start,
                                                       bool end) {
    if (!valid_recovery_token(token)) return fail("not a recovery token: " + token.substr(0, 64));
    if (!pieces.is_array()) return fail(kRecoveryBadPiece);
    std::lock_guard lock(mutex_);
    // Starting again discards an unfinished draft, but sent_ stays, since ranges in the new text
    // refer to it.
    if (start) drafts_[token] = {};
    auto draft_it = drafts_.find(token);
    if (draft_it == drafts_.end()) return fail(kRecoveryNoDraft);
    Draft& draft = draft_it->second;
    const Pieces* before = nullptr;
    if (auto it = sent_.find(token); it != sent_.end()) before = &it->second;
    auto drop_draft = [&](std::string error) -> Failure {
        drafts_.erase(draft_it);
        return fail(std::move(error));
    };
    // Both limits are needed: empty strings add no bytes, so the byte limit alone wouldn't bound
    // their number.
    auto add = [&](std::shared_ptr<const std::string> piece) {
        draft.bytes += piece->size();
        draft.pieces.push_back(std::move(piece));
        return draft.bytes <= kMaxRecoveryBytes && draft.pieces.size() <= kMaxRecoveryPieces;
    };
    for (const auto& piece : pieces) {
        bool fits = true;
        if (piece.is_string()) {
            fits = add(std::make_shared<const std::string>(piece.get<std::string>()));
        } else if (piece.is_array() && piece.size() == 2 && is_count(piece[0]) && is_count(piece[1])) {
            auto first = piece[0].get<uint64_t>(), count = piece[1].get<uint64_t>();
            // Subtracting avoids the overflow that first + count could hit. With 5 previous
            // pieces, [3, 2] passes since 2 is left after 3, while [3, 3] is refused.
            if (!before || first > before->size() || count > before->size() - first) return drop_draft(kRecoveryBadPiece);
            // Only the pointers are copied, so unchanged text is shared with the previous version
            // and survives when sent_ is replaced.
            for (uint64_t i = first; fits && i < first + count; ++i) fits = add((*before)[i]);
        } else {
            return drop_draft(kRecoveryBadPiece);
        }
        if (!fits) return drop_draft(kRecoveryTooLarge);
    }
    if (!end) return {};
    std::string text;
    text.reserve(draft.bytes);
    for (const auto& piece : draft.pieces) text += *piece;
    // The pieces are the window's text from now on, whether or not the file could be written.
    sent_[token] = std::move(draft.pieces);
    drafts_.erase(draft_it);
    return write_locked(token, text);
}

// The caller must hold mutex_ and have checked the token. The lock is taken once per token and
// kept even if the write then fails, so later writes skip this step.
Result<void> RecoveryStore::write_locked(const std::string& token, const std::string& text) {
    if (!held_.count(token)) {
        std::error_code ec;
        fs::create_directories(folder_, ec);
        if (ec) return fail(ec.message());
        int fd = take_lock(token);
        if (fd < 0) return fail(kRecoveryInUse);
        held_[token] = fd;
    }
    return project_files::write_file_atomically(file_of(token), text);
}

nlohmann::json RecoveryStore::orphans() {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(folder_, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        if (p.extension() != kRecoveryExtension || !it->is_regular_file(ec)) continue;
        std::string token = p.stem().string();
        // This process's own files are skipped here: they belong to its windows.
        if (!valid_recovery_token(token) || held_.count(token)) continue;
        found.emplace_back(it->last_write_time(ec), token);
    }
    // Pairs sort by time first, then by token when times are equal.
    std::sort(found.begin(), found.end());
    nlohmann::json out = nlohmann::json::array();
    for (const auto& [when, token] : found) {
        // The limit counts entries returned, so files skipped because they are locked don't use it
        // up.
        if (out.size() >= kMaxRecoveryFiles) break;
        int fd = take_lock(token);
        if (fd < 0) continue;  // a running window's
        nlohmann::json entry{{"token", token}};
        std::error_code size_ec;
        auto size = fs::file_size(file_of(token), size_ec);
        if (size_ec) {
            entry["error"] = size_ec.message();
        } else if (size > kMaxRecoveryBytes) {
            entry["error"] = "the recovery file is too large";
        } else {
            std::ifstream in(file_of(token), std::ios::binary);
            std::stringstream buf;
            buf << in.rdbuf();
            if (!in && !in.eof())
                entry["error"] = std::strerror(errno);
            else
                entry["text"] = buf.str();
        }
        ::close(fd);
        out.push_back(std::move(entry));
    }
    return out;
}

Result<void> RecoveryStore::remove(const std::string& token) {
    if (!valid_recovery_token(token)) return fail("not a recovery token: " + token.substr(0, 64));
    std::lock_guard lock(mutex_);
    sent_.erase(token);
    drafts_.erase(token);
    int fd;
    if (auto it = held_.find(token); it != held_.end()) {
        fd = it->second;
        held_.erase(it);
    } else {
        // Checked before locking, because take_lock() would create a lock file for a token that
        // has nothing to remove.
        if (!fs::exists(file_of(token))) return {};
        fd = take_lock(token);
        if (fd < 0) return fail(kRecoveryInUse);
    }
    std::error_code ec;
    fs::remove(file_of(token), ec);
    std::error_code lock_ec;
    fs::remove(lock_of(token), lock_ec);
    ::close(fd);
    // Only a failure to remove the recovery file itself is reported; one for the lock file is
    // ignored.
    if (ec) return fail(ec.message());
    return {};
}

}  // namespace orb::app
