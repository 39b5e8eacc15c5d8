// Tests only: the async runtime as the shell runs it (one io_context, several
// threads), with a way to run a command to its answer.
#pragma once
#ifndef ORB_MODULE_DMX
#error "dmx/test_runtime.h is internal to the dmx module"
#endif

#include <utility>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "bridge/answer.h"

namespace orb::dmx::testing {

class TestRuntime {
public:
    explicit TestRuntime(unsigned threads = 2) : work_(boost::asio::make_work_guard(context_)) {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
    }
    ~TestRuntime() {
        if (!threads_.empty()) {
            context_.stop();
            join();
        }
    }

    boost::asio::io_context& context() { return context_; }

    // Starts a command on the runtime; the answer arrives through the future.
    std::future<bridge::Answer> start(boost::asio::awaitable<bridge::Answer> command) {
        return boost::asio::co_spawn(context_, std::move(command), boost::asio::use_future);
    }

    bridge::Answer run(boost::asio::awaitable<bridge::Answer> command) {
        auto answer = start(std::move(command));
        if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
            throw std::runtime_error("the command did not answer");
        return answer.get();
    }

    // Lets every task still running finish on its own; answers false when
    // some are still running after `timeout` (they are then cut off).
    bool drain(std::chrono::milliseconds timeout) {
        work_.reset();
        const auto until = std::chrono::steady_clock::now() + timeout;
        while (!context_.stopped() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const bool finished = context_.stopped();
        context_.stop();
        join();
        return finished;
    }

private:
    void join() {
        for (auto& t : threads_)
            if (t.joinable()) t.join();
        threads_.clear();
    }

    boost::asio::io_context context_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
};

}  // namespace orb::dmx::testing
