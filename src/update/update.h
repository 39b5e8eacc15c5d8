// The updater: asks the update endpoint for the newest release, and installs
// it into a per-user install. The manifest format and the settings file are
// described in docs/updates.md.
//
//   Updater updater({.data_dir = ..., .executable = ..., .version = "0.1.21"});
//   auto checked = updater.check();
//   if (checked && checked.value()) auto installed = updater.install(*checked.value());
//
// Both calls block (network, disk) and fail with a text for the user; run
// them off the main thread, one at a time.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "update/download.h"
#include "update/error.h"
#include "update/manifest.h"

namespace orb::update {

inline constexpr const char* kSettingsFileName = "settings.json";
inline constexpr const char* kManifestPath = "/api/updater";
inline constexpr const char* kSystemInstallText =
    "This copy was installed by the system's package manager and does not update itself. "
    "Please update it through the package manager.";

struct Settings {
    std::string endpoint;    // base address, https
    std::string public_key;  // minisign public key (152-character Base64 form)
    std::string ca_file;     // a private certificate authority, or empty
};

// The build's defaults, overridden key by key by `settings.json` in the data
// folder. A missing file is fine; an unreadable or malformed one throws.
Settings load_settings(const std::filesystem::path& data_dir);

// A per-user install is ROOT/versions/VERSION/orbelune-design with ROOT/current
// a link to the running version's folder; anything under /usr is the system's.
enum class InstallKind { per_user, system, other };
struct InstallLayout {
    InstallKind kind = InstallKind::other;
    std::filesystem::path root;  // per-user only
};
InstallLayout find_layout(const std::filesystem::path& executable);

// The trusted comment a release's signature must carry, which binds the
// archive to its version and platform (an old signed archive cannot be
// offered as a new one).
std::string release_comment(const std::string& version, const std::string& platform);

// Held while an install runs, in the install's folder: a second copy of the
// program that tries to install meanwhile is refused rather than sharing the
// download and the staging folder.
inline constexpr const char* kLockFileName = ".update.lock";
inline constexpr const char* kUpdateRunningText =
    "Another copy of Orbelune Design is installing an update; try again when it has finished.";
inline constexpr const char* kIncompleteText = "The update is incomplete: it has no ";

struct UpdaterOptions {
    std::filesystem::path data_dir;
    std::filesystem::path executable;  // the running program
    std::string version;               // the running version
    std::string platform = current_platform();
    // The program a user starts, by its name in the version's folder; it is
    // tried with --version before the switch. Empty: the running program's name.
    std::string launcher;
    // Every other file a version needs (the engine, the desktop module), by
    // name in its folder; a release without one of them is refused.
    std::vector<std::string> required_files;
    long smoke_timeout_s = 20;
    // Time-outs; the certificate authority comes from the settings. The total
    // one caps the check only: an archive download is cut when it stalls,
    // never while it still moves.
    FetchOptions fetch;
};

class Updater {
public:
    explicit Updater(UpdaterOptions options) : options_(std::move(options)) {}

    // The release offered when it is strictly newer than the running one
    // (nothing when none is).
    Result<std::optional<Release>> check();

    // Downloads, verifies, unpacks and switches to `release`; answers the new
    // version's counterpart of the running program. On any failure the running
    // version stays current and nothing of the attempt is left behind. It holds
    // the install's lock throughout (failing with kUpdateRunningText when
    // another process holds it) and first clears what earlier attempts that
    // were killed left: staging folders and partial downloads of any version.
    Result<std::filesystem::path> install(const Release& release);

private:
    std::optional<Release> check_or_throw();
    std::filesystem::path install_or_throw(const Release& release);
    UpdaterOptions options_;
};

}  // namespace orb::update
