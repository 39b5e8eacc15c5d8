// A lock for coroutines on the async runtime: a caller that finds it taken is
// suspended (its thread goes on with other work) and resumed on its own
// executor when the lock is handed to it. Waiters are served first come,
// first served. Boost 1.74's Asio has no such lock of its own.
#pragma once
#ifndef ORB_MODULE_DMX
#error "dmx/async_mutex.h is internal to the dmx module"
#endif

#include <utility>  // before asio, for g++ 12 coroutines

#include <deque>
#include <memory>
#include <mutex>

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orb::dmx {

class AsyncMutex {
public:
    class Guard {
    public:
        Guard() = default;
        explicit Guard(AsyncMutex* owner) : owner_(owner) {}
        Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
        Guard& operator=(Guard&& other) noexcept {
            if (this != &other) {
                release();
                owner_ = std::exchange(other.owner_, nullptr);
            }
            return *this;
        }
        ~Guard() { release(); }
        void release() {
            if (owner_) std::exchange(owner_, nullptr)->unlock();
        }

    private:
        AsyncMutex* owner_ = nullptr;
    };

    AsyncMutex() = default;
    AsyncMutex(const AsyncMutex&) = delete;
    AsyncMutex& operator=(const AsyncMutex&) = delete;

    boost::asio::awaitable<Guard> lock() {
        {
            std::lock_guard inner(mutex_);
            if (!locked_) {
                locked_ = true;
                co_return Guard(this);
            }
        }
        co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
            [this](auto handler) { enqueue(std::move(handler)); }, boost::asio::use_awaitable);
        co_return Guard(this);  // unlock() handed the lock to us
    }

    // For tests: whether someone holds the lock right now.
    bool locked() const {
        std::lock_guard inner(mutex_);
        return locked_;
    }

private:
    struct Waiter {
        virtual ~Waiter() = default;
        virtual void resume() = 0;
    };
    template <class Handler>
    struct HandlerWaiter final : Waiter {
        explicit HandlerWaiter(Handler h) : handler(std::move(h)) {}
        void resume() override {
            auto executor = boost::asio::get_associated_executor(handler);
            boost::asio::post(executor, std::move(handler));
        }
        Handler handler;
    };

    template <class Handler>
    void enqueue(Handler handler) {
        std::unique_lock inner(mutex_);
        if (!locked_) {  // released while we were getting ready to wait
            locked_ = true;
            inner.unlock();
            HandlerWaiter<Handler>(std::move(handler)).resume();
            return;
        }
        waiters_.push_back(std::make_unique<HandlerWaiter<Handler>>(std::move(handler)));
    }

    void unlock() {
        std::unique_ptr<Waiter> next;
        {
            std::lock_guard inner(mutex_);
            if (waiters_.empty()) {
                locked_ = false;
                return;
            }
            // The lock stays taken: it passes straight to the next waiter.
            next = std::move(waiters_.front());
            waiters_.pop_front();
        }
        next->resume();
    }

    mutable std::mutex mutex_;  // guards the two fields below, never held across a suspension
    bool locked_ = false;
    std::deque<std::unique_ptr<Waiter>> waiters_;
};

}  // namespace orb::dmx
