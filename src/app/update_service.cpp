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
    boost::asio::post(runtime_, [this, name, done] {
        std::lock_guard lock(mutex_);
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
                offered_ = updater.check();
                if (!offered_) return done(Answer::ok());
                return done(Answer::ok(bridge::Json{
                    {"version", offered_->version}, {"notes", offered_->notes}, {"date", offered_->date}}));
            }
            if (!offered_) return done(Answer::fail(kNothingOfferedText));
            installed_ = updater.install(*offered_);
            ORB_LOG_INFO(logging::kTargetShell, "Installed version " + offered_->version + " at " + installed_.string());
            done(Answer::ok());
        } catch (const update::UpdateError& e) {
            ORB_LOG_WARN(logging::kTargetShell, std::string("Update failed: ") + e.what());
            done(Answer::fail(e.what()));
        } catch (const std::exception& e) {
            done(Answer::fail(e.what()));
        }
    });
    return true;
}

std::filesystem::path UpdateService::restart_target() {
    std::lock_guard lock(mutex_);
    return installed_;
}

}  // namespace orb::app
