#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "update/archive.h"
#include "update/minisign.h"
#include "update/update.h"

namespace orb::update {

namespace fs = std::filesystem;

namespace {

constexpr const char* kVersionsFolder = "versions";
constexpr const char* kCurrentLink = "current";
constexpr const char* kPreviousLink = "previous";
constexpr const char* kDownloadsFolder = "downloads";
constexpr const char* kStagingPrefix = ".incoming-";
constexpr const char* kPartSuffix = ".part";
constexpr std::size_t kSmokeOutputMax = 4096;
constexpr long kCheckTimeoutS = 30;

// Removes a path when the attempt ends, however it ends.
struct Cleanup {
    fs::path path;
    ~Cleanup() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// The install's lock: an flock on ROOT/.update.lock, which the system lets go
// of when the process ends however it ends, so a killed install never blocks
// the next one.
class InstallLock {
public:
    explicit InstallLock(const fs::path& root) {
        fd_ = open((root / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ < 0) throw UpdateError(std::string("The install folder cannot be locked: ") + std::strerror(errno));
        if (flock(fd_, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            close(fd_);
            if (error == EWOULDBLOCK) throw UpdateError(kUpdateRunningText);
            throw UpdateError(std::string("The install folder cannot be locked: ") + std::strerror(error));
        }
    }
    ~InstallLock() { close(fd_); }
    InstallLock(const InstallLock&) = delete;
    InstallLock& operator=(const InstallLock&) = delete;

private:
    int fd_ = -1;
};

// Under the install's lock, so nothing here belongs to a running attempt:
// what killed attempts left behind (staging folders, partial downloads, the
// links made beside `current` and `previous`), whatever their version.
void clear_leftovers(const fs::path& root) {
    std::error_code ec;
    for (auto& entry : fs::directory_iterator(root / kVersionsFolder, ec))
        if (entry.path().filename().string().rfind(kStagingPrefix, 0) == 0) fs::remove_all(entry.path(), ec);
    for (auto& entry : fs::directory_iterator(root / kDownloadsFolder, ec)) fs::remove_all(entry.path(), ec);
    for (const char* link : {kCurrentLink, kPreviousLink}) fs::remove(root / (std::string(".") + link + ".new"), ec);
}

void sync_path(const fs::path& path, int flags) {
    int fd = open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 || fsync(fd) != 0) {
        int error = errno;
        if (fd >= 0) close(fd);
        throw UpdateError("The new version could not be written to disk: " + path.string() + ": " + std::strerror(error));
    }
    close(fd);
}

// Every file and folder of an unpacked version on disk, folders after what
// they hold, so that after a power cut `current` never points at a version
// whose files are only partly there. Links are written with their folder.
void sync_tree(const fs::path& dir) {
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto status = it->symlink_status(ec);
        if (!ec && fs::is_regular_file(status)) sync_path(it->path(), O_RDONLY);
    }
    if (ec) throw UpdateError("The new version could not be written to disk: " + ec.message());
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        auto status = it->symlink_status(ec);
        if (!ec && fs::is_directory(status)) sync_path(it->path(), O_RDONLY | O_DIRECTORY);
    }
    sync_path(dir, O_RDONLY | O_DIRECTORY);
}

// Runs `exe --version` and answers what it printed, or throws when it does
// not start, hangs or fails: a new version that cannot even say its version
// must never become the current one.
std::string run_version(const fs::path& exe, long timeout_s) {
    int pipefd[2];
    if (pipe2(pipefd, O_CLOEXEC) != 0) throw UpdateError("The new version could not be tried out.");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string path = exe.string();
    char arg[] = "--version";
    char* argv[] = {path.data(), arg, nullptr};
    char* envp[] = {nullptr};
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp);
    posix_spawn_file_actions_destroy(&actions);
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        throw UpdateError("The new version does not start: " + std::string(std::strerror(rc)));
    }
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_s);
    bool timed_out = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        pollfd p{pipefd[0], POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
        char buf[512];
        ssize_t n = read(pipefd[0], buf, sizeof buf);
        if (n <= 0) break;
        if (out.size() < kSmokeOutputMax) out.append(buf, static_cast<std::size_t>(n));
    }
    close(pipefd[0]);
    if (timed_out) kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    if (timed_out) throw UpdateError("The new version did not start in time.");
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw UpdateError("The new version does not start.");
    return out;
}

// Points `link` (relative to ROOT) at `target` in one step: a new link beside
// it, renamed over it.
void switch_link(const fs::path& root, const char* link, const fs::path& target) {
    fs::path temp = root / (std::string(".") + link + ".new");
    std::error_code ec;
    fs::remove(temp, ec);
    fs::create_directory_symlink(target, temp, ec);
    if (ec) throw UpdateError("The new version could not be made current: " + ec.message());
    if (std::rename(temp.c_str(), (root / link).c_str()) != 0) {
        fs::remove(temp, ec);
        throw UpdateError(std::string("The new version could not be made current: ") + std::strerror(errno));
    }
    int dir = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace

std::string release_comment(const std::string& version, const std::string& platform) {
    return "orbelune-design " + version + " " + platform;
}

InstallLayout find_layout(const fs::path& executable) {
    std::error_code ec;
    fs::path exe = fs::weakly_canonical(executable, ec);
    if (ec) exe = executable;
    InstallLayout layout;
    fs::path version_dir = exe.parent_path();
    fs::path versions = version_dir.parent_path();
    fs::path root = versions.parent_path();
    if (versions.filename() == kVersionsFolder && fs::is_symlink(root / kCurrentLink, ec) &&
        fs::equivalent(root / kCurrentLink, version_dir, ec)) {
        layout.kind = InstallKind::per_user;
        layout.root = root;
    } else if (exe.string().rfind("/usr/", 0) == 0) {
        layout.kind = InstallKind::system;
    }
    return layout;
}

namespace {

// The updater's parts throw UpdateError (and the file system its own
// errors); they stop here, at the module's edge, as a failed Result.
template <class Work>
auto caught(Work&& work) -> Result<decltype(work())> {
    try {
        return work();
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

}  // namespace

Result<std::optional<Release>> Updater::check() { return caught([&] { return check_or_throw(); }); }

Result<fs::path> Updater::install(const Release& release) {
    return caught([&] { return install_or_throw(release); });
}

std::optional<Release> Updater::check_or_throw() {
    Settings settings = load_settings(options_.data_dir);
    if (!is_https_url(settings.endpoint)) throw UpdateError("The update address is not an https address: " + settings.endpoint);
    std::string base = settings.endpoint;
    while (!base.empty() && base.back() == '/') base.pop_back();
    FetchOptions fetch = options_.fetch;
    fetch.ca_file = settings.ca_file;
    fetch.total_timeout_s = fetch.total_timeout_s > 0 ? std::min(fetch.total_timeout_s, kCheckTimeoutS) : kCheckTimeoutS;
    std::string text = fetch_text(base + kManifestPath, fetch, kMaxManifestSize);
    Release release = parse_manifest(text, options_.platform);
    auto offered = parse_version(release.version);
    auto running = parse_version(options_.version);
    if (!running || !offered || *offered <= *running) return std::nullopt;
    return release;
}

fs::path Updater::install_or_throw(const Release& release) {
    InstallLayout layout = find_layout(options_.executable);
    if (layout.kind == InstallKind::system) throw UpdateError(kSystemInstallText);
    if (layout.kind != InstallKind::per_user)
        throw UpdateError("This copy runs from " + options_.executable.parent_path().string() +
                          ", which is not a per-user install, so it cannot update itself.");
    auto offered = parse_version(release.version);
    auto running = parse_version(options_.version);
    if (!offered || !running || *offered <= *running) throw UpdateError("The offered version is not newer than this one.");

    Settings settings = load_settings(options_.data_dir);
    if (settings.public_key.empty())
        throw UpdateError(std::string("No key to check updates with is configured (updatePublicKey in ") + kSettingsFileName + ").");
    PublicKey key = parse_public_key(settings.public_key);  // a bad key fails before the download
    Signature signature = parse_signature(release.signature);

    const fs::path& root = layout.root;
    InstallLock lock(root);
    clear_leftovers(root);
    std::error_code ec;
    fs::create_directories(root / kDownloadsFolder, ec);
    Cleanup download{root / kDownloadsFolder / (release.version + kPartSuffix)};
    FetchOptions fetch = options_.fetch;
    fetch.ca_file = settings.ca_file;
    fetch.total_timeout_s = 0;  // a slow download that still moves is not cut; a stall is
    fetch_file(release.url, fetch, release.size, download.path);

    std::string comment = verify_file(download.path, signature, key, release.size);
    if (comment != release_comment(release.version, options_.platform))
        throw UpdateError("The update's signature is for \"" + comment + "\", not for version " + release.version + ".");

    fs::path versions = root / kVersionsFolder;
    Cleanup staging{versions / (kStagingPrefix + release.version)};
    fs::remove_all(staging.path, ec);
    unpack_release(download.path, staging.path);
    fs::path exe_name = options_.executable.filename();
    std::string launcher = options_.launcher.empty() ? exe_name.string() : options_.launcher;
    std::vector<std::string> needed = options_.required_files;
    needed.insert(needed.begin(), {launcher, exe_name.string()});
    for (auto& name : needed)
        if (!fs::is_regular_file(staging.path / name, ec)) throw UpdateError(kIncompleteText + name + ".");
    // The program a user starts (through ~/.local/bin), then the running
    // program's counterpart when that is another one (the engine).
    std::vector<std::string> tried = {launcher};
    if (exe_name != launcher) tried.push_back(exe_name.string());
    for (auto& name : tried) {
        std::string said = run_version(staging.path / name, options_.smoke_timeout_s);
        if (said.find(release.version) == std::string::npos)
            throw UpdateError("The downloaded program is not version " + release.version + ".");
    }
    sync_tree(staging.path);

    fs::path final_dir = versions / release.version;
    fs::remove_all(final_dir, ec);  // a leftover of an earlier attempt; never the running version (that is older)
    fs::rename(staging.path, final_dir, ec);
    if (ec) throw UpdateError("The new version could not be put in place: " + ec.message());
    staging.path.clear();
    sync_path(versions, O_RDONLY | O_DIRECTORY);

    std::string old_version = fs::canonical(root / kCurrentLink, ec).filename().string();
    try {
        switch_link(root, kCurrentLink, fs::path(kVersionsFolder) / release.version);
    } catch (...) {
        fs::remove_all(final_dir, ec);
        throw;
    }
    if (!old_version.empty()) {
        try {
            switch_link(root, kPreviousLink, fs::path(kVersionsFolder) / old_version);
        } catch (const UpdateError&) {
            // only the way back is missing; the new version is in place
        }
        // Keep the new and the previous version, nothing older.
        for (auto& entry : fs::directory_iterator(versions, ec)) {
            auto name = entry.path().filename().string();
            if (name != release.version && name != old_version) fs::remove_all(entry.path(), ec);
        }
    }
    return final_dir / exe_name;
}

}  // namespace orb::update
