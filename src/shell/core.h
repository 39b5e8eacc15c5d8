// The core as every front end sees it: the async runtime, the event channel,
// the dispatcher with the command table, and the shell requests that the core
// answers itself (host name, version, UI store, recovery files, restart,
// update check).
#pragma once

#include <utility>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

#include "app/command_table.h"
#include "bridge/dispatcher.h"
#include "bridge/events.h"
#include "shell/recovery_store.h"
#include "shell/ui_store.h"
#include "shell/update_service.h"

namespace orb::shell {

inline constexpr const char* kShellPrefix = "shell:";
/** "shell:broadcast" re-emits {name, detail} to every window as this event; names must start with the prefix. */
inline constexpr const char* kBroadcastEvent = "shell:ui_broadcast";
inline constexpr const char* kBroadcastPrefix = "orbelune:";
inline constexpr std::size_t kBroadcastNameMax = 128;

struct CoreOptions {
    std::vector<std::string> argv;  // for a restart
    std::string open_path;          // a project given on the command line, opened by the first main window
    unsigned runtime_threads = 8;   // blocking work (decoding, serial I/O) must not starve timers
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
    const bridge::Dispatcher& dispatcher() const { return dispatcher_; }
    const std::filesystem::path& data_dir() const { return data_dir_; }

    // A core command, or one of the shell requests the core answers itself.
    // Answers nullopt for a shell request that the front end must answer.
    // Main thread only; `done` may be called from a runtime thread.
    bool try_call(const std::string& name, const bridge::Json& args, const bridge::Responder& done);

    // Replaces the process with a fresh copy of itself (same arguments), or
    // with the update just installed.
    [[noreturn]] void restart();

    // Stops the runtime and joins its threads.
    void shutdown();

private:
    std::optional<bridge::Answer> shell_request(const std::string& name, const bridge::Json& args);
    // shell:recovery_write, _list and _remove; runs on recovery_strand_.
    bridge::Answer recovery_request(const std::string& name, const bridge::Json& args);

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
    app::CoreContext context_;
    std::filesystem::path data_dir_;
    std::unique_ptr<UiStore> store_;
    std::unique_ptr<RecoveryStore> recovery_;
    std::unique_ptr<UpdateService> updates_;
};

// The per-user application data folder: $XDG_DATA_HOME (or ~/.local/share)
// joined with the application identifier; "." when neither can be resolved.
std::filesystem::path resolve_data_dir();

}  // namespace orb::shell
