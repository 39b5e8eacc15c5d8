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

#include <boost/asio/strand.hpp>

#include "app/command_table.h"
#include "app/facilities.h"
#include "app/host.h"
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

class Core : public Host {
public:
    explicit Core(CoreOptions options);
    ~Core() override;

    // The setup hook's core half: data folder, logger, library log routes,
    // UI store, recovery files, updater, APP_HANDLE. Must be called on the
    // main thread once the front end's loop is ready.
    void setup() override;
    void shutdown() override;

    // The Origin headers of the front end's main window pages: the built-in
    // remote coordinator takes its host role (and state posts) from these only.
    void set_main_window_origins(std::vector<std::string> origins);

    // Replaces the process with a fresh copy of itself (same arguments), or
    // with the update just installed.
    [[noreturn]] void restart();

private:
    void register_facilities();

    CoreOptions options_;
    boost::asio::strand<boost::asio::io_context::executor_type> recovery_strand_{boost::asio::make_strand(runtime_)};
    dmx::DmxState dmx_state_;
    audio::AudioEngine audio_;
    osc::OscSender osc_;
    TriggerInputs triggers_{events_};
    CoreContext context_;
    std::unique_ptr<UiStore> store_;
    std::unique_ptr<RecoveryStore> recovery_;
    std::unique_ptr<UpdateService> updates_;
    std::unique_ptr<remote::LocalCoordinator> remote_;  // the built-in remote coordinator, while remote play is on
};

}  // namespace orb::app
