#include "bridge/dispatcher.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>

#include <boost/asio/co_spawn.hpp>

namespace orb::bridge {

Dispatcher::Dispatcher(boost::asio::any_io_executor async_runtime) : runtime_(std::move(async_runtime)) {}

void Dispatcher::add(std::string name, Runs runs, SyncRun sync,
                     std::function<AsyncJob(const ArgReader&)> async) {
    commands_[std::move(name)] = Entry{runs, std::move(sync), std::move(async), {}};
}

std::vector<std::string> Dispatcher::names() const {
    std::vector<std::string> out;
    for (const auto& [name, entry] : commands_) out.push_back(name);
    std::sort(out.begin(), out.end());
    return out;
}

std::string Dispatcher::unknown_command_text(std::string_view name) {
    return "Unknown command: " + std::string(name);
}

std::string Dispatcher::argument_error_text(std::string_view command, const ArgError& e) {
    return "Invalid argument '" + e.key() + "' for command '" + std::string(command) + "': " + e.what();
}

namespace {

std::string internal_error_text(std::string_view command, std::exception_ptr ep) {
    std::string what = "unknown failure";
    try {
        if (ep) std::rethrow_exception(ep);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
    }
    return "Command '" + std::string(command) + "' failed: " + what;
}

}  // namespace

void Dispatcher::call(std::string_view name, const Json& args, Responder done, const Caller& caller) const {
    auto it = commands_.find(name);
    if (it == commands_.end()) {
        done(Answer::fail(unknown_command_text(name)));
        return;
    }
    const Entry& entry = it->second;
    // The answer is handed over once, whatever throws: the command, or the
    // responder itself (whose exception is its caller's, not a second answer).
    // Only a deferred command can answer and then throw, so only it pays for
    // the shared flag; a sync call allocates nothing here.
    std::optional<Answer> answer;
    std::shared_ptr<std::atomic<bool>> answered;
    try {
        ArgReader reader(args);
        if (entry.runs == Runs::sync) {
            answer = entry.run_sync(reader);
        } else if (entry.runs == Runs::deferred) {
            DeferredJob job = entry.prepare_deferred(reader);
            answered = std::make_shared<std::atomic<bool>>(false);
            job(caller, [done, answered](Answer a) {
                if (!answered->exchange(true)) done(std::move(a));
            });
            return;
        } else {
            AsyncJob job = entry.prepare_async(reader);
            std::string command(name);
            boost::asio::co_spawn(
                runtime_,
                [job = std::move(job)]() -> boost::asio::awaitable<Answer> { co_return co_await job(); },
                [done, command](std::exception_ptr ep, Answer answer) {
                    // Nobody above the runtime's thread could take a responder's
                    // exception: it would end the runtime, so it ends here.
                    try {
                        done(ep ? Answer::fail(internal_error_text(command, ep)) : std::move(answer));
                    } catch (...) {
                    }
                });
            return;
        }
    } catch (const ArgError& e) {
        // A deferred command that answered before it threw has answered.
        if (answered && answered->exchange(true)) return;
        answer = Answer::fail(argument_error_text(name, e));
    } catch (...) {
        // A command must never take the process down: report and go on.
        if (answered && answered->exchange(true)) return;
        answer = Answer::fail(internal_error_text(name, std::current_exception()));
    }
    done(std::move(*answer));
}

}  // namespace orb::bridge
