// The shell's update requests: "shell:update_check" and "shell:update_install"
// run the updater on the runtime's threads, one at a time, and remember what
// the check offered, so the page can only install what the endpoint offered.
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include <boost/asio/io_context.hpp>

#include "bridge/dispatcher.h"
#include "update/manifest.h"

namespace orb::app {

inline constexpr const char* kUpdateCheckRequest = "shell:update_check";
inline constexpr const char* kUpdateInstallRequest = "shell:update_install";
// An install takes only what a check of the same process offered.
inline constexpr const char* kNothingOfferedText = "No update has been offered; check for updates first.";

class UpdateService {
public:
    UpdateService(boost::asio::io_context& runtime, std::filesystem::path data_dir)
        : runtime_(runtime), data_dir_(std::move(data_dir)) {}

    // True when `name` is an update request; `done` is then called later from a runtime thread.
    bool handle(const std::string& name, const bridge::Responder& done);

    // The executable a restart must start: the installed update's, or empty for this one's.
    std::filesystem::path restart_target();

private:
    boost::asio::io_context& runtime_;
    std::filesystem::path data_dir_;
    std::mutex mutex_;  // one check or install at a time
    std::optional<update::Release> offered_;
    std::filesystem::path installed_;
};

}  // namespace orb::app
