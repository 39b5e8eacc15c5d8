#include "dmx/async_mutex.h"

#include <atomic>
#include <mutex>
#include <vector>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <gtest/gtest.h>

#include "dmx/test_runtime.h"

namespace orb::dmx {
namespace {

using testing::TestRuntime;
using Awaitable = boost::asio::awaitable<bridge::Answer>;

boost::asio::awaitable<void> pause(std::chrono::microseconds how_long) {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, how_long);
    co_await timer.async_wait(boost::asio::use_awaitable);
}

struct Overlap {
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
};

Awaitable hold_for_a_while(AsyncMutex* mutex, Overlap* o) {
    auto guard = co_await mutex->lock();
    if (o->inside.fetch_add(1) != 0) o->overlaps++;
    co_await pause(std::chrono::microseconds(200));
    o->inside.fetch_sub(1);
    co_return bridge::Answer::ok();
}

// Many coroutines on several threads each hold the lock across a suspension;
// nobody may ever find another holder inside.
TEST(AsyncMutex, ExcludesAcrossSuspensionsAndThreads) {
    TestRuntime runtime(4);
    AsyncMutex mutex;
    Overlap overlap;
    std::vector<std::future<bridge::Answer>> done;
    for (int i = 0; i < 64; ++i) done.push_back(runtime.start(hold_for_a_while(&mutex, &overlap)));
    for (auto& f : done) ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(overlap.overlaps.load(), 0);
    EXPECT_FALSE(mutex.locked());
}

Awaitable hold_until(AsyncMutex* mutex, std::promise<void>* holding, std::shared_future<void> release) {
    auto guard = co_await mutex->lock();
    holding->set_value();
    // Keep the lock until the test lets go, without blocking the thread.
    while (release.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        co_await pause(std::chrono::milliseconds(1));
    co_return bridge::Answer::ok();
}

Awaitable take_in_turn(AsyncMutex* mutex, std::mutex* order_mutex, std::vector<int>* order, int i) {
    auto guard = co_await mutex->lock();
    std::lock_guard lock(*order_mutex);
    order->push_back(i);
    co_return bridge::Answer::ok();
}

// Waiters get the lock in the order in which they asked for it.
TEST(AsyncMutex, ServesWaitersInArrivalOrder) {
    TestRuntime runtime(1);
    AsyncMutex mutex;
    std::mutex order_mutex;
    std::vector<int> order;
    std::promise<void> holding;
    std::promise<void> release;

    auto first = runtime.start(hold_until(&mutex, &holding, release.get_future().share()));
    holding.get_future().wait();
    // One runtime thread: the waiters start, and so queue up, in this order.
    std::vector<std::future<bridge::Answer>> waiters;
    for (int i = 0; i < 5; ++i) waiters.push_back(runtime.start(take_in_turn(&mutex, &order_mutex, &order, i)));
    release.set_value();
    ASSERT_EQ(first.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    for (auto& w : waiters) ASSERT_EQ(w.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_FALSE(mutex.locked());
}

}  // namespace
}  // namespace orb::dmx
