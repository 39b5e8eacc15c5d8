/*
 * Runs update checks and installs as tasks on the runtime and answers each through its responder.
 * A check stores its result in offered_, an install reads it from there, and a successful install
 * leaves its path in installed_ for restart_target(). All of them share mutex_, which a task holds
 * from start to end, so a second request waits for the first.
 */
#include "app/update_service.h"

#include <boost/asio/post.hpp>

#include "app/app_config.h"
#include "app/app_version.h"
#include "logging/logger.h"
#include "update/update.h"

namespace orb::app {

using bridge::Answer;

bool UpdateService::handle(const std::string& name, const bridge::Responder& done) {
    if (name != kUpdateCheckRequest && name != kUpdateInstallRequest) return false;
    // name and done are copied because the task may run after handle() has returned; the service
    // itself is not, so it must outlive the task. done is called with mutex_ held and must not
    // call restart_target() on the same thread.
    boost::asio::post(runtime_, [this, name, done] {
        std::lock_guard lock(mutex_);
        auto failed = [&](const std::string& text) {
            ORB_LOG_WARN(logging::kTargetShell, "Update failed: " + text);
            done(Answer::fail(text));
        };
        try {
            std::error_code ec;
            update::UpdaterOptions options;
            options.data_dir = data_dir_;
            options.executable = std::filesystem::read_symlink("/proc/self/exe", ec);
            options.version = app::kVersion;
            // The launcher in ~/.local/bin starts the thin executable, which
            // starts the engine, which loads the desktop module.
            options.launcher = kExecutableName;
            options.required_files = {kEngineFileName, kDesktopModuleName};
            update::Updater updater(options);
            if (name == kUpdateCheckRequest) {
                auto checked = updater.check();
                if (!checked) return failed(checked.error());
                // A check that finds nothing clears an earlier offer; one that failed has returned
                // above and leaves it in place.
                offered_ = checked.value();
                if (!offered_) return done(Answer::ok());
                return done(Answer::ok(bridge::Json{
                    {"version", offered_->version}, {"notes", offered_->notes}, {"date", offered_->date}}));
            }
            if (!offered_) return done(Answer::fail(kNothingOfferedText));
            auto installed = updater.install(*offered_);
            if (!installed) return failed(installed.error());
            installed_ = installed.value();
            ORB_LOG_INFO(logging::kTargetShell, "Installed version " + offered_->version + " at " + installed_.string());
            done(Answer::ok());
        } catch (const std::exception& e) {
            // Nothing above this task could take it: the runtime's thread would end.
            failed(e.what());
        }
    });
    return true;
}

// Blocks while a check or install is running, since the task holds the same mutex.
std::filesystem::path UpdateService::restart_target() {
    std::lock_guard lock(mutex_);
    return installed_;
}

}  // namespace orb::app
