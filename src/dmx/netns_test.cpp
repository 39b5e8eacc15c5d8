// Network DMX on a network of the test's own: the process moves into a
// private network namespace before anything else runs, and a veth pair links
// it to a second namespace where a receiver listens, so broadcasts and
// multicast joins are tried on a real link without touching the machine's
// own network. Needs root (to make namespaces); skipped otherwise.
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "dmx/dmx.h"
#include "dmx/test_runtime.h"

namespace orb::dmx {
namespace {

using namespace std::chrono_literals;

// Before main, while the process has its one thread: every thread made later
// is in the private namespace too.
const bool kPrivateNetwork = [] { return ::geteuid() == 0 && ::unshare(CLONE_NEWNET) == 0; }();

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

// Runs `f` on a thread that is in the namespace behind `ns` (setns moves only
// the calling thread); sockets made there stay in that namespace.
template <class F>
auto in_namespace(int ns, F f) {
    decltype(f()) result{};
    std::thread([&] {
        if (::setns(ns, CLONE_NEWNET) == 0) result = f();
    }).join();
    return result;
}

// Waits up to two seconds for `ok`, calling `poke` before each look.
template <class Poke, class Ok>
bool eventually(Poke poke, Ok ok) {
    for (int i = 0; i < 100; ++i) {
        poke();
        if (ok()) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The process's namespace:
//   v0 10.71.0.1/24, added without a broadcast address, linked to v1
//   10.71.0.2/24 in the far namespace;
//   w0 10.72.0.1/32, whose netmask leaves no broadcast address;
//   lo up; no route to any multicast group.
class PrivateNetwork : public ::testing::Test {
protected:
    static inline int far = -1;  // the far namespace, held open by this descriptor

    static void SetUpTestSuite() {
        if (!kPrivateNetwork) return;
        std::thread([] {
            if (::unshare(CLONE_NEWNET) == 0) far = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        }).join();
        ASSERT_GE(far, 0);
        const std::string far_path = "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(far);
        ASSERT_TRUE(sh("ip link set lo up && ip link add v0 type veth peer name v1 netns " + far_path +
                       " && ip addr add 10.71.0.1/24 dev v0 && ip link set v0 up"
                       " && ip link add w0 type veth peer name w1 && ip addr add 10.72.0.1/32 dev w0"
                       " && ip link set w0 up && ip link set w1 up"));
        ASSERT_TRUE(sh("nsenter --net=" + far_path + " sh -c 'ip addr add 10.71.0.2/24 dev v1 && ip link set v1 up'"));
    }

    void SetUp() override {
        if (!kPrivateNetwork) GTEST_SKIP() << "making network namespaces needs root";
    }

    void TearDown() override {
        if (state.recording()) runtime.run(stop_dmx_record(state));
    }

    bridge::Answer send(const std::string& source, const std::string& interface_name, std::vector<uint8_t> data) {
        SendDmxRequest request{source, 1, std::move(data), NetworkSettings{interface_name, "", std::nullopt}};
        return runtime.run(send_dmx(std::move(request), state));
    }

    DmxState state;
    testing::TestRuntime runtime;
};

TEST_F(PrivateNetwork, ArtNetBroadcastLeavesThroughAnInterfaceWithoutABroadcastAddressSet) {
    std::map<std::string, std::string> broadcasts;
    for (const auto& i : netdmx::list_interfaces()) broadcasts[i.name] = i.broadcast;
    EXPECT_EQ(broadcasts["v0"], "10.71.0.255") << "derived from the netmask, not the interface's own address";
    EXPECT_EQ(broadcasts["w0"], "");
    EXPECT_EQ(broadcasts["lo"], "");

    // A receiver on the far end of the link, on Art-Net's own port.
    auto receiver = in_namespace(far, [] {
        netdmx::InputSource source;
        source.protocol = netdmx::Protocol::artnet;
        source.universe = 1;
        auto opened = netdmx::NetworkInput::open(source);
        return opened ? std::shared_ptr<netdmx::NetworkInput>(std::move(opened.value())) : nullptr;
    });
    ASSERT_TRUE(receiver);
    bridge::Answer answer;
    EXPECT_TRUE(eventually([&] { answer = send(kArtNetId, "v0", {10, 20, 30}); },
                           [&] { return answer.failed() || receiver->levels()[2] == 30; }))
        << (answer.failed() ? answer.error() : "nothing reached the far end");
    EXPECT_EQ(receiver->levels()[0], 10);

    // Where no broadcast can go, the answer says why, naming the interface.
    struct Case {
        const char* interface_name;
        const char* starts;
    } cases[] = {{"w0", netdmx::kNoBroadcastText}, {"lo", netdmx::kLoopbackBroadcastText}};
    for (auto& c : cases) {
        auto refused = send(kArtNetId, c.interface_name, {1});
        ASSERT_TRUE(refused.failed()) << c.interface_name;
        EXPECT_EQ(refused.error(), std::string(c.starts) + c.interface_name);
    }
}

// Collects the "warning" of every dmx_traffic_update.
struct Warnings {
    explicit Warnings(bridge::EventChannel& channel) {
        channel.add_sink([this](const std::string& name, const std::string& text) {
            if (name != kTrafficEvent) return;
            auto payload = nlohmann::json::parse(text);
            std::lock_guard lock(mutex);
            ++events;
            last = payload.value("warning", "");
        });
    }
    std::mutex mutex;
    int events = 0;
    std::string last;
};

TEST_F(PrivateNetwork, AnSacnRecordingThatCannotJoinItsGroupSaysSoInItsEvents) {
    bridge::EventChannel channel;
    Warnings warnings(channel);
    auto seen = [&](int at_least) {
        std::lock_guard lock(warnings.mutex);
        return warnings.events >= at_least;
    };
    // No route to the group from "every interface": the join fails, unicast still arrives.
    ASSERT_FALSE(runtime.run(start_dmx_record(StartDmxRecordRequest{kSacnId, 1, {}}, state, channel)).failed());
    ASSERT_TRUE(eventually([] {}, [&] { return seen(2); }));
    {
        std::lock_guard lock(warnings.mutex);
        EXPECT_EQ(warnings.last.rfind(netdmx::kNoMulticastText, 0), 0u) << warnings.last;
    }
    ASSERT_FALSE(runtime.run(stop_dmx_record(state)).failed());

    // Joined through the interface's own address, it works and nothing is said.
    const int before = [&] {
        std::lock_guard lock(warnings.mutex);
        return warnings.events;
    }();
    StartDmxRecordRequest on_v0{kSacnId, 1, NetworkSettings{"v0", "", std::nullopt}};
    ASSERT_FALSE(runtime.run(start_dmx_record(on_v0, state, channel)).failed());
    ASSERT_TRUE(eventually([] {}, [&] { return seen(before + 2); }));
    std::lock_guard lock(warnings.mutex);
    EXPECT_EQ(warnings.last, "");
}

}  // namespace
}  // namespace orb::dmx
