/*
 * Joins the command dispatcher, a pool of runtime threads and the requests under the shell prefix.
 * The constructor registers the commands and starts the threads; setup() later creates the stores
 * and the update service, which are null until then. try_call() sends ordinary names to the
 * dispatcher, recovery requests to a strand and the rest to the update service or shell_request().
 * What none of them knows is left to the front end.
 */
#include "shell/core.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include <boost/asio/post.hpp>

#include "app/app_config.h"
#include "logging/logger.h"
#include "netdmx/netdmx.h"

namespace orb::shell {

using bridge::Answer;
using bridge::Json;

// A relative XDG_DATA_HOME is ignored: "/data" gives /data plus the application id, while "data"
// falls through to HOME.
std::filesystem::path resolve_data_dir() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && xdg[0] == '/') {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".local" / "share";
    } else {
        return ".";
    }
    return base / app::kAppId;
}

Core::Core(CoreOptions options)
    : options_(std::move(options)),
      work_(boost::asio::make_work_guard(runtime_)),
      dispatcher_(runtime_.get_executor()),
      context_{events_, dmx_state_, audio_, osc_} {
    // Registration comes before the threads start, so no handler can meet a half-filled table.
    app::register_commands(dispatcher_, context_);
    // With no thread nothing posted to the runtime would run, so 0 counts as 1.
    unsigned n = options_.runtime_threads ? options_.runtime_threads : 1;
    for (unsigned i = 0; i < n; ++i) threads_.emplace_back([this] { runtime_.run(); });
}

Core::~Core() { shutdown(); }

// Can be called twice, as the destructor does after an explicit call: the second time there are no
// threads left to join. stop() abandons queued work. Must not run on a runtime thread, which
// cannot join itself.
void Core::shutdown() {
    work_.reset();
    runtime_.stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    threads_.clear();
}

void Core::setup() {
    // The folder comes first because the log, both stores, the update service and the CID file
    // live in it.
    data_dir_ = resolve_data_dir();
    std::error_code ec;
    std::filesystem::create_directories(data_dir_, ec);  // a failure is ignored: logging just won't reach the file
    logging::install(data_dir_);
    logging::install_library_routes();
    store_ = std::make_unique<UiStore>(data_dir_ / kUiStoreFileName);
    recovery_ = std::make_unique<RecoveryStore>(data_dir_ / kRecoveryFolderName);
    updates_ = std::make_unique<UpdateService>(runtime_, data_dir_);
    // sACN receivers know a source by its CID: the same one on every run.
    char host[256] = {};
    // One byte less than the buffer, so a host name that fills it still ends in a zero.
    gethostname(host, sizeof host - 1);
    dmx_state_.set_network_identity(std::string(app::kProductName) + " (" + host + ")",
                                    netdmx::persistent_cid(data_dir_ / netdmx::kCidFileName));
    bridge::set_app_handle(&events_);
}

// True means that done has been or will be called; false means it was not touched and the front
// end has to answer.
bool Core::try_call(const std::string& name, const Json& args, const bridge::Responder& done) {
    if (name.rfind(kShellPrefix, 0) != 0) {
        dispatcher_.call(name, args, done);
        return true;
    }
    if (name == "shell:recovery_write" || name == "shell:recovery_list" || name == "shell:recovery_remove") {
        // On the runtime, one request after another: writing a large project's
        // text never holds up the front end's thread (the desktop's windows).
        boost::asio::post(recovery_strand_, [this, name, args, done] { done(recovery_request(name, args)); });
        return true;
    }
    // Asked before shell_request(), which would return nullopt for a name it does not know.
    if (updates_ && updates_->handle(name, done)) return true;
    auto answer = shell_request(name, args);
    if (!answer) return false;
    done(std::move(*answer));
    return true;
}

std::optional<Answer> Core::shell_request(const std::string& name, const Json& args) {
    try {
        bridge::ArgReader a(args);
        if (name == "shell:host_name") {
            char buf[256] = {};
            if (gethostname(buf, sizeof buf - 1) != 0) return Answer::fail(std::strerror(errno));
            return Answer::ok(std::string(buf));
        }
        if (name == "shell:version") return Answer::ok(app::kVersion);
        // exchange hands out the path and leaves an empty one, so a second window does not open
        // the same project again.
        if (name == "shell:startup_file") return Answer::ok(std::exchange(options_.open_path, {}));  // once only
        if (name == "shell:store_load") return Answer::ok(store_ ? store_->all() : Json::object());
        if (name == "shell:store_set") {
            if (!store_) return Answer::fail("The UI store is not ready yet.");
            auto error = store_->set(a.string("key"), a.opt_string("value"));
            if (error) return Answer::fail("Failed to write the UI store: " + *error);
            return Answer::ok();
        }
        if (name == "shell:broadcast") {
            // One window tells every window (the panic stop reaches the Play Show window's
            // runs this way). Only the UI's own event names, so no core event can be faked.
            std::string event = a.string("name");
            // rfind with position 0 tests only the start of the name. The error repeats at most
            // kBroadcastNameMax bytes of it.
            if (event.rfind(kBroadcastPrefix, 0) != 0 || event.size() > kBroadcastNameMax)
                return Answer::fail("Not a UI broadcast name: " + event.substr(0, kBroadcastNameMax));
            const Json* detail = args.contains("detail") ? &args.at("detail") : nullptr;
            // A missing detail is sent as null, so listeners find the field in either case.
            events_.emit(kBroadcastEvent, Json{{"name", event}, {"detail", detail ? *detail : Json()}});
            return Answer::ok();
        }
        if (name == "shell:restart") restart();
    } catch (const bridge::ArgError& e) {
        return Answer::fail(bridge::Dispatcher::argument_error_text(name, e));
    }
    return std::nullopt;
}

// Requests run on the strand one at a time, so a write and a removal cannot overlap in the store.
// Bad arguments become a failed answer, because an exception would escape into the runtime thread.
Answer Core::recovery_request(const std::string& name, const Json& args) {
    try {
        bridge::ArgReader a(args);
        if (!recovery_) return Answer::fail("The recovery files are not ready yet.");
        if (name == "shell:recovery_list") return Answer::ok(recovery_->orphans());
        // The store methods return a text on failure and nothing on success. A request with
        // "pieces" takes the piecewise write, where a missing start or end counts as false.
        std::optional<std::string> error;
        if (name == "shell:recovery_remove")
            error = recovery_->remove(a.string("token"));
        else if (args.contains("pieces"))
            error = recovery_->write_pieces(a.string("token"), a.any("pieces"), a.opt_boolean("start").value_or(false),
                                            a.opt_boolean("end").value_or(false));
        else
            error = recovery_->write(a.string("token"), a.string("contents"));
        if (error) return Answer::fail(kRecoveryFailedPrefix + *error);
        return Answer::ok();
    } catch (const bridge::ArgError& e) {
        return Answer::fail(bridge::Dispatcher::argument_error_text(name, e));
    }
}

void Core::restart() {
    ORB_LOG_INFO(logging::kTargetShell, "Restarting");
    std::vector<char*> argv;
    // The pointers refer to the strings in options_, which stay in place until execv has copied
    // them. The list has to end with a null pointer.
    for (auto& s : options_.argv) argv.push_back(s.data());
    argv.push_back(nullptr);
    // An empty target means no update to start, so /proc/self/exe runs the current program again.
    auto target = updates_ ? updates_->restart_target() : std::filesystem::path();
    ::execv(target.empty() ? "/proc/self/exe" : target.c_str(), argv.data());
    ORB_LOG_ERROR(logging::kTargetShell, std::string("Restart failed: ") + std::strerror(errno));
    // execv returns only on failure. _Exit leaves without running destructors or exit handlers
    // while the runtime threads are still active.
    std::_Exit(1);
}

}  // namespace orb::shell
