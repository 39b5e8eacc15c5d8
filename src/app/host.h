// The part of the core that every mode has, the light ones included: the
// async runtime, the event channel and the dispatcher, and the data folder
// with the logger. The thin executable answers call mode's light commands
// with a Host alone; the engine's Core is a Host with the services on top.
#pragma once

#include <utility>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "bridge/dispatcher.h"
#include "bridge/events.h"

namespace orb::app {

class Host {
public:
    Host();
    virtual ~Host();
    Host(const Host&) = delete;
    Host& operator=(const Host&) = delete;

    // Runs `threads` runtime threads (at least one). Main thread, once every
    // command is registered. Without it, async commands never answer: the
    // thin executable, whose light commands are sync or deferred, does not.
    void start(unsigned threads);

    // The setup hook: data folder, logger, APP_HANDLE. Main thread, once the
    // front end's loop is ready.
    virtual void setup();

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

    // Stops the runtime and joins its threads.
    virtual void shutdown();

protected:
    // The data folder and the logger, without APP_HANDLE.
    void setup_data_dir_and_logger();

    boost::asio::io_context runtime_;
    bridge::EventChannel events_;
    bridge::Dispatcher dispatcher_;
    std::filesystem::path data_dir_;

private:
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

// The per-user application data folder: $XDG_DATA_HOME (or ~/.local/share)
// joined with the application identifier; "." when neither can be resolved.
std::filesystem::path resolve_data_dir();

}  // namespace orb::app
