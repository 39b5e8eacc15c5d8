#include "app/core.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/asio/post.hpp>

#include "app/app_config.h"
#include "app/light_commands.h"
#include "app/recovery_store.h"
#include "app/ui_store.h"
#include "common/json_text.h"
#include "logging/logger.h"
#include "netdmx/netdmx.h"

namespace orb::app {

using bridge::Answer;
using bridge::Json;

namespace {
constexpr const char* kStoreNotReadyText = "The UI store is not ready yet.";
constexpr const char* kRecoveryNotReadyText = "The recovery files are not ready yet.";
constexpr const char* kRemoteStartFailedPrefix = "Failed to start the remote coordinator: ";
constexpr const char* kTargetRemote = "orbelune_design::remote";
constexpr const char* kTargetAudio = "orbelune_design::audio";
// Read from the user's settings file at start; the updater reads the same
// file for its own keys and reports a file it cannot read.
constexpr const char* kSettingsFile = "settings.json";
constexpr const char* kAudioBufferKey = "audioBufferMs";
constexpr std::uintmax_t kMaxSettingsSize = 64u << 10;

// The output buffer the user set, if any: a whole number of milliseconds.
std::optional<unsigned> audio_buffer_setting(const std::filesystem::path& data_dir) {
    const auto path = data_dir / kSettingsFile;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > kMaxSettingsSize) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto doc = json_text::read(text.str());
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find(kAudioBufferKey);
    if (it == doc->end()) return std::nullopt;
    if (!it->is_number_unsigned()) {
        ORB_LOG_WARN(kTargetAudio, std::string("The setting \"") + kAudioBufferKey + "\" in " + path.string() +
                                       " is not a whole number of milliseconds; the default is used.");
        return std::nullopt;
    }
    return unsigned(std::min<uint64_t>(it->get<uint64_t>(), audio::kMaxBufferMs));
}
}  // namespace

Core::Core(CoreOptions options)
    : options_(std::move(options)),
      context_{events_, dmx_state_, audio_, osc_, triggers_},
      remote_(std::make_unique<remote::LocalCoordinator>(
          options_.remote_pages, [](std::string_view line) { ORB_LOG_INFO(kTargetRemote, line); })) {
    register_commands(dispatcher_, context_);
    register_facilities();
    start(options_.runtime_threads);
}

// The runtime's threads may still be running the services' work: they stop first.
Core::~Core() { shutdown(); }

// The built-in coordinator's thread first: it may still hand requests to the runtime.
void Core::shutdown() {
    remote_->stop();
    Host::shutdown();
}

void Core::setup() {
    setup_data_dir_and_logger();
    logging::install_library_routes();
    store_ = std::make_unique<UiStore>(data_dir_ / kUiStoreFileName);
    recovery_ = std::make_unique<RecoveryStore>(data_dir_ / kRecoveryFolderName);
    updates_ = std::make_unique<UpdateService>(runtime_, data_dir_);
    if (auto buffer = audio_buffer_setting(data_dir_)) audio_.set_buffer_ms(*buffer);
    // sACN receivers know a source by its CID: the same one on every run.
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    dmx_state_.set_network_identity(std::string(kProductName) + " (" + host + ")",
                                    netdmx::persistent_cid(data_dir_ / netdmx::kCidFileName));
    bridge::set_app_handle(&events_);
}

void Core::register_facilities() {
    using bridge::ArgReader;
    namespace f = facility;
    auto none = decode_no_args;
    auto& d = dispatcher_;
    register_light_facilities(d);
    // The project given on the command line, answered once: to the first
    // main window that asks.
    d.add_sync(f::kStartupFile, none, [this](NoArgs) { return Answer::ok(std::exchange(options_.open_path, {})); });
    d.add_sync(f::kStoreLoad, none, [this](NoArgs) { return Answer::ok(store_ ? store_->all() : Json::object()); });
    struct StoreSet {
        std::string key;
        std::optional<std::string> value;
    };
    d.add_sync(
        f::kStoreSet, [](const ArgReader& a) { return StoreSet{a.string("key"), a.opt_string("value")}; },
        [this](StoreSet r) {
            if (!store_) return Answer::fail(kStoreNotReadyText);
            auto written = store_->set(r.key, std::move(r.value));
            if (!written) return Answer::fail("Failed to write the UI store: " + written.error());
            return Answer::ok();
        });
    // One window tells every window (the panic stop reaches the Play Show
    // window's runs this way). Only the UI's own event names, so no core event
    // can be faked.
    d.add_sync(f::kBroadcast, f::decode_broadcast, [this](f::BroadcastRequest r) {
        if (r.name.rfind(f::kBroadcastPrefix, 0) != 0 || r.name.size() > f::kBroadcastNameMax)
            return Answer::fail("Not a UI broadcast name: " + r.name.substr(0, f::kBroadcastNameMax));
        events_.emit(f::kBroadcastEvent, Json{{"name", r.name}, {"detail", std::move(r.detail)}});
        return Answer::ok();
    });
    // The recovery files are written on the runtime, one request after
    // another: writing a large project's text never holds up the front end's
    // thread (the desktop's windows).
    struct RecoveryWrite {
        std::string token;
        std::optional<std::string> contents;
        std::optional<Json> pieces;  // a write in pieces, the rest named by ranges of the last one
        bool start = false, end = false;
    };
    auto on_strand = [this](auto work) {
        return [this, work](auto request, bridge::Responder done) {
            boost::asio::post(recovery_strand_, [this, work, request = std::move(request), done = std::move(done)]() mutable {
                if (!recovery_) return done(Answer::fail(kRecoveryNotReadyText));
                auto done_work = work(std::move(request));
                done(done_work ? Answer::ok() : Answer::fail(kRecoveryFailedPrefix + done_work.error()));
            });
        };
    };
    d.add_deferred(
        f::kRecoveryWrite,
        [](const ArgReader& a) {
            RecoveryWrite r{a.string("token"), std::nullopt, std::nullopt, false, false};
            if (a.has("pieces")) {
                r.pieces = a.any("pieces");
                r.start = a.opt_boolean("start").value_or(false);
                r.end = a.opt_boolean("end").value_or(false);
            } else {
                r.contents = a.string("contents");
            }
            return r;
        },
        on_strand([this](RecoveryWrite r) {
            return r.pieces ? recovery_->write_pieces(r.token, *r.pieces, r.start, r.end)
                            : recovery_->write(r.token, *r.contents);
        }));
    d.add_deferred(f::kRecoveryList, none, [this](NoArgs, bridge::Responder done) {
        boost::asio::post(recovery_strand_, [this, done = std::move(done)] {
            done(recovery_ ? Answer::ok(recovery_->orphans()) : Answer::fail(kRecoveryNotReadyText));
        });
    });
    d.add_deferred(
        f::kRecoveryRemove, [](const ArgReader& a) { return a.string("token"); },
        on_strand([this](std::string token) { return recovery_->remove(token); }));
    // Checks and installs run on the runtime, one at a time; only what the
    // check offered can be installed.
    for (const char* name : {f::kUpdateCheck, f::kUpdateInstall})
        d.add_deferred(name, none, [this, name](NoArgs, bridge::Responder done) {
            if (!updates_) return done(Answer::fail("The updater is not ready yet."));
            updates_->handle(name, done);
        });
    d.add_sync(f::kRestart, none, [this](NoArgs) -> Answer { restart(); });
    // The built-in remote coordinator: on the local network only, while the main window's remote switch is on.
    d.add_sync(f::kRemoteCoordinatorStart, none, [this](NoArgs) {
        try {
            auto a = remote_->start();
            return Answer::ok(Json{{"wsBase", a.ws_base}, {"httpBase", a.http_base}, {"pageBases", a.page_bases}});
        } catch (const std::exception& e) {
            return Answer::fail(kRemoteStartFailedPrefix + std::string(e.what()));
        }
    });
    d.add_sync(f::kRemoteCoordinatorStop, none, [this](NoArgs) {
        remote_->stop();
        return Answer::ok();
    });
}

void Core::set_main_window_origins(std::vector<std::string> origins) { remote_->set_host_origins(std::move(origins)); }

void Core::restart() {
    ORB_LOG_INFO(logging::kTargetShell, "Restarting");
    std::vector<char*> argv;
    for (auto& s : options_.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    auto target = updates_ ? updates_->restart_target() : std::filesystem::path();
    ::execv(target.empty() ? "/proc/self/exe" : target.c_str(), argv.data());
    ORB_LOG_ERROR(logging::kTargetShell, std::string("Restart failed: ") + std::strerror(errno));
    std::_Exit(1);
}

}  // namespace orb::app
