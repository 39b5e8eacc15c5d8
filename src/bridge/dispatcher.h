// The command dispatcher: name lookup, argument decoding, sync or async run.
//
// `call` must be made on the main thread (the UI event loop of the front end):
// sync commands run right there, before `call` returns; async commands are
// started as coroutines on the async runtime and answer from one of its
// threads, so a front end that must answer on its own thread posts the answer
// back itself. Deferred commands start on the main thread like sync ones and
// answer at once or later, from a thread of their choosing.
#pragma once

#include <utility>  // before asio, for g++ 12 coroutines

#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "bridge/answer.h"
#include "bridge/args.h"

namespace orb::bridge {

enum class Runs { sync, async, deferred };

using Responder = std::function<void(Answer)>;

// Who sent a request, as far as its front end knows: the label of the window
// it came from. Empty in call mode, and in browser mode, whose pages keep
// their windows themselves.
struct Caller {
    std::string window;
};

class Dispatcher {
public:
    explicit Dispatcher(boost::asio::any_io_executor async_runtime);

    // `decode` turns the argument object into the command's argument record
    // (throwing ArgError); `run` does the work.
    template <class Decode, class Run>
    void add_sync(std::string name, Decode decode, Run run) {
        // Decoded and run in one call: no job object is made (and allocated) per call.
        add(std::move(name), Runs::sync, [decode, run](const ArgReader& args) -> Answer { return run(decode(args)); },
            {});
    }

    template <class Decode, class Run>
    void add_async(std::string name, Decode decode, Run run) {
        add(std::move(name), Runs::async, {},
            [decode, run](const ArgReader& args) -> AsyncJob {
                auto decoded = decode(args);
                return [run, decoded = std::move(decoded)]() mutable -> boost::asio::awaitable<Answer> {
                    return run(std::move(decoded));
                };
            });
    }

    // `run(decoded, done)` or `run(decoded, caller, done)` runs on the main
    // thread and calls `done` exactly once, before it returns or later from
    // any thread. It must not throw once it has answered.
    template <class Decode, class Run>
    void add_deferred(std::string name, Decode decode, Run run) {
        commands_[std::move(name)] = Entry{Runs::deferred, {}, {}, [decode, run](const ArgReader& args) -> DeferredJob {
                                               auto decoded = decode(args);
                                               return [run, decoded = std::move(decoded)](const Caller& caller,
                                                                                          Responder done) mutable {
                                                   if constexpr (std::is_invocable_v<Run&, decltype(decoded),
                                                                                     const Caller&, Responder>)
                                                       run(std::move(decoded), caller, std::move(done));
                                                   else
                                                       run(std::move(decoded), std::move(done));
                                               };
                                           }};
    }

    void call(std::string_view name, const Json& args, Responder done, const Caller& caller = {}) const;

    bool has(std::string_view name) const { return commands_.find(name) != commands_.end(); }
    std::vector<std::string> names() const;  // in alphabetical order
    boost::asio::any_io_executor runtime() const { return runtime_; }

    // The two errors that belong to the dispatcher itself.
    static std::string unknown_command_text(std::string_view name);
    static std::string argument_error_text(std::string_view command, const ArgError& e);

private:
    using SyncRun = std::function<Answer(const ArgReader&)>;
    using AsyncJob = std::function<boost::asio::awaitable<Answer>()>;
    using DeferredJob = std::function<void(const Caller&, Responder)>;
    struct Entry {
        Runs runs;
        SyncRun run_sync;
        std::function<AsyncJob(const ArgReader&)> prepare_async;
        std::function<DeferredJob(const ArgReader&)> prepare_deferred;
    };

    void add(std::string name, Runs runs, SyncRun sync,
             std::function<AsyncJob(const ArgReader&)> async);

    boost::asio::any_io_executor runtime_;
    // Looked up by a string_view without making a string of it.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
    };
    std::unordered_map<std::string, Entry, NameHash, std::equal_to<>> commands_;
};

}  // namespace orb::bridge
