// The core as every front end sees it: the async runtime, the event channel,
// and the dispatcher with the command table and the shell facilities that the
// core answers itself (host name, version, UI store, recovery files,
// broadcast, restart, update check). A front end adds the facilities it
// provides to the same dispatcher before it serves its first request.
#pragma once

#include <utility>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "app/command_table.h"
#include "app/facilities.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "app/update_service.h"
#include "remote/remote.h"

namespace orb::app {

class RecoveryStore;
class UiStore;

struct CoreOptions {
    std::vector<std::string> argv;  // for a restart
    std::string open_path;          // a project given on the command line, opened by the first main window
    unsigned runtime_threads = 8;   // blocking work (decoding, serial I/O) must not starve timers
    remote::PageLookup remote_pages;  // the remote page for the built-in coordinator
};

class Core {
public:
    explicit Core(CoreOptions options);
    ~Core();
    Core(const Core&) = delete;
    Core& operator=(const Core&) = delete;

    // The setup hook's core half: data folder, logger, APP_HANDLE.
    // Must be called on the main thread once the front end's loop is ready.
    void setup();

    bridge::EventChannel& events() { return events_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // Where a front end registers the facilities it provides. Main thread,
    // before the first request.
    bridge::Dispatcher& dispatcher() { return dispatcher_; }
    // Makes every window facility that the front end did not register answer
    // "The shell request 'NAME' " + `why`.
    void lacks_window_facilities(const std::string& why);

    // A command or a shell facility. Main thread only; `done` may be called
    // from a runtime thread.
    void call(std::string_view name, const bridge::Json& args, bridge::Responder done,
              const bridge::Caller& caller = {}) const {
        dispatcher_.call(name, args, std::move(done), caller);
    }

    // Replaces the process with a fresh copy of itself (same arguments), or
    // with the update just installed.
    [[noreturn]] void restart();

    // Stops the runtime and joins its threads.
    void shutdown();

private:
    void register_facilities();

    CoreOptions options_;
    boost::asio::io_context runtime_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    boost::asio::strand<boost::asio::io_context::executor_type> recovery_strand_{boost::asio::make_strand(runtime_)};
    bridge::EventChannel events_;
    dmx::DmxRecorderState dmx_state_;
    audio::AudioEngine audio_;
    osc::OscSender osc_;
    bridge::Dispatcher dispatcher_;
    CoreContext context_;
    std::filesystem::path data_dir_;
    std::unique_ptr<UiStore> store_;
    std::unique_ptr<RecoveryStore> recovery_;
    std::unique_ptr<UpdateService> updates_;
    std::unique_ptr<remote::LocalCoordinator> remote_;  // the built-in remote coordinator, while remote play is on
};

// The per-user application data folder: $XDG_DATA_HOME (or ~/.local/share)
// joined with the application identifier; "." when neither can be resolved.
std::filesystem::path resolve_data_dir();

}  // namespace orb::app
