// The core's command wiring for tests and benchmarks: the real command table
// on a runtime of the core's size, with a capture backend in place of the
// sound card. The calling thread plays the main thread.
#pragma once

#include <utility>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "app/command_table.h"
#include "audio/capture_output.h"

namespace orb::app::testing {

class TestCore {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr unsigned kRuntimeThreads = 8;  // as the core runs it

    explicit TestCore(unsigned decode_threads = audio::DecodePool::default_size())
        : work(boost::asio::make_work_guard(runtime)),
          audio(audio::AudioEngine::Options{capture, decode_threads}),
          dispatcher(runtime.get_executor()) {
        register_commands(dispatcher, context);
        for (unsigned i = 0; i < kRuntimeThreads; ++i) threads.emplace_back([this] { runtime.run(); });
    }
    ~TestCore() {
        audio.stop_all();
        audio.wait_for_sessions(std::chrono::seconds(5));
        work.reset();
        runtime.stop();
        for (auto& t : threads) t.join();
    }
    TestCore(const TestCore&) = delete;
    TestCore& operator=(const TestCore&) = delete;

    // Sends a command; `done` gets the answer and when it came (any thread).
    void call(const std::string& name, const bridge::Json& args,
              std::function<void(bridge::Answer, Clock::time_point)> done) {
        dispatcher.call(name, args, [done = std::move(done)](bridge::Answer a) { done(std::move(a), Clock::now()); });
    }

    boost::asio::io_context runtime;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work;
    bridge::EventChannel events;
    dmx::DmxState dmx;
    std::shared_ptr<audio::CaptureOutput> capture = std::make_shared<audio::CaptureOutput>();
    audio::AudioEngine audio;
    osc::OscSender osc;
    bridge::Dispatcher dispatcher;
    TriggerInputs triggers{events};
    CoreContext context{events, dmx, audio, osc, triggers};
    std::vector<std::thread> threads;
};

}  // namespace orb::app::testing
