// The trigger inputs through the real command table: oscsend reaches the
// event channel; a port in use is refused with its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "app/test_support/test_core.h"

namespace orb::app {
namespace {

using namespace std::chrono_literals;
using testing::TestCore;

struct Events {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> got;
};

bridge::Answer call(TestCore& core, const std::string& name, const bridge::Json& args) {
    std::promise<bridge::Answer> p;
    core.call(name, args, [&](bridge::Answer a, auto) { p.set_value(std::move(a)); });
    return p.get_future().get();
}

TEST(TriggerInputs, OscsendBecomesAnEventAndStatusCountsIt) {
    Events ev;  // outlives the core, whose listener writes to it
    TestCore core;
    core.events.add_sink([&](const std::string& name, const std::string& payload) {
        std::lock_guard lock(ev.mutex);
        ev.got.emplace_back(name, payload);
        ev.cv.notify_all();
    });
    // The command takes no "any free port"; another program may hold one of these.
    bridge::Answer started;
    uint16_t port = 0;
    for (uint16_t p : {uint16_t(47311), uint16_t(47313), uint16_t(47317)}) {
        started = call(core, "start_osc_input", {{"port", p}, {"address", "127.0.0.1"}});
        if (!started.failed()) {
            port = p;
            break;
        }
    }
    ASSERT_FALSE(started.failed()) << started.error();
    EXPECT_EQ(started.value().dump(), R"({"address":"127.0.0.1","port":)" + std::to_string(port) + "}");

    const std::string cmd = "oscsend 127.0.0.1 " + std::to_string(port) + " /dash/go i 3 > /dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    {
        std::unique_lock lock(ev.mutex);
        ASSERT_TRUE(ev.cv.wait_for(lock, 3s, [&] {
            return std::ranges::any_of(ev.got, [](auto& e) { return e.first == kOscInputEvent; });
        }));
        auto it = std::ranges::find_if(ev.got, [](auto& e) { return e.first == kOscInputEvent; });
        auto payload = bridge::Json::parse(it->second);
        EXPECT_EQ(payload["address"], "/dash/go");
        EXPECT_EQ(payload["args"].dump(), R"([{"type":"int","value":3}])");
        EXPECT_EQ(payload["sender"].get<std::string>().rfind("127.0.0.1:", 0), 0u);
    }
    auto status = call(core, "get_trigger_input_status", nullptr);
    EXPECT_EQ(status.value()["osc"]["messages"], 1);

    // A second core asking for the same port is told why it cannot have it.
    TestCore other;
    auto refused = call(other, "start_osc_input", {{"port", port}, {"address", "127.0.0.1"}});
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(refused.error(), osc_input::kPortInUseText + std::to_string(port));
    // Starting again on the port it already holds works: the old listener goes first.
    EXPECT_FALSE(call(core, "start_osc_input", {{"port", port}, {"address", "127.0.0.1"}}).failed());
    EXPECT_FALSE(call(core, "stop_osc_input", nullptr).failed());
    EXPECT_TRUE(call(core, "get_trigger_input_status", nullptr).value()["osc"].is_null());
}

}  // namespace
}  // namespace orb::app
