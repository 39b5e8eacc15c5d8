/*
 * Finds the per-user data folder and runs the shared base of the app: runtime threads, command
 * dispatcher and logger. The work guard keeps the threads waiting for work from start() until
 * shutdown(). A front end registers its own facilities first, then lacks_window_facilities() fills
 * the gaps with failing answers.
 */
#include "app/host.h"

#include <cstdlib>

#include "app/app_config.h"
#include "app/command_args.h"
#include "app/facilities.h"
#include "logging/logger.h"

namespace orb::app {

std::filesystem::path resolve_data_dir() {
    std::filesystem::path base;
    // A relative XDG_DATA_HOME such as "data" is passed over and HOME is tried, so the folder
    // doesn't depend on the working directory.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return ".";
    }
    return base / kAppId;
}

Host::Host() : dispatcher_(runtime_.get_executor()), work_(boost::asio::make_work_guard(runtime_)) {}

// Inside a destructor this virtual call reaches Host::shutdown, not an override in a derived
// class.
Host::~Host() { shutdown(); }

void Host::start(unsigned threads) {
    unsigned n = threads ? threads : 1;
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { runtime_.run(); });
}

void Host::shutdown() {
    work_.reset();
    // Handlers still queued are abandoned, not drained.
    runtime_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void Host::setup_data_dir_and_logger() {
    data_dir_ = resolve_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);  // a failure is ignored: logging just won't reach the file
    logging::install(data_dir_);
}

void Host::setup() {
    setup_data_dir_and_logger();
    bridge::set_app_handle(&events_);
}

void Host::lacks_window_facilities(const std::string& why) {
    for (const char* name : facility::kWindowFacilities) {
        if (dispatcher_.has(name)) continue;
        dispatcher_.add_sync(name, decode_no_args,
                             [text = "The shell request '" + std::string(name) + "' " + why](NoArgs) {
                                 return bridge::Answer::fail(text);
                             });
    }
}

}  // namespace orb::app
