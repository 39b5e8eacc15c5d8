// Sends one OSC 1.0 message as one UDP datagram, at once or at a set time;
// keeps no state between calls apart from the messages waiting for their time
// or for a host name lookup.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result.h"

namespace orb::osc {

// One argument as it travels on the bridge and in the show document.
struct OscArg {
    std::string type;       // "int", "float", "string" or "boolean"
    nlohmann::json value;   // any JSON value; which kinds count depends on `type`
};

struct SendOscRequest {
    std::string host;
    uint16_t port = 0;
    std::string address;
    std::vector<OscArg> args;
};

// A converted argument, ready to encode: i, f, s, or T/F.
using OscValue = std::variant<int32_t, float, std::string, bool>;

// Converts the bridge arguments in order. A known type with a value of the
// wrong JSON kind is left out; an unknown type stops the conversion and the
// error text is returned instead.
Result<std::vector<OscValue>> convert_args(const std::vector<OscArg>& args);

// The datagram bytes: address, type tags, data, each padded to 4 bytes.
std::vector<uint8_t> encode_message(const std::string& address, const std::vector<OscValue>& values);

// Sends at once, looking the host up on the calling thread; a failure
// answers the error text.
Result<void> send_osc_message(const SendOscRequest& request);

// True when `host` needs no lookup: a literal IPv4 or IPv6 address (bracketed
// or not), or a name the send refuses before any lookup.
bool host_needs_no_lookup(const std::string& host);

inline constexpr const char* kTooManyLookupsText = "Failed to send OSC packet: too many host name lookups waiting";
inline constexpr const char* kTooManyWaitingText = "Failed to send OSC packet: too many messages waiting for their time";
// The longest a message may wait for its time.
inline constexpr double kMaxDelayMs = 10000;

// Command `send_osc_message`, as the core runs it: a message to a literal
// address is sent on the main thread and answered at once, as before; one to
// a host name goes to the name thread, which looks the name up, sends and
// answers from there, so the main thread never waits for the network.
class OscSender {
public:
    // What became of a message: sent, or dropped by `cancel` before its time;
    // a failure's text otherwise. Every send answers in this one shape.
    enum class Delivery { sent, cancelled };
    using Done = std::function<void(Result<Delivery> delivery)>;
    // Lookups waiting at most; more are refused with kTooManyLookupsText.
    static constexpr size_t kMaxWaiting = 256;

    OscSender();
    // Drops the messages still waiting, unanswered, and joins the name thread
    // (waiting for a lookup under way).
    ~OscSender();
    OscSender(const OscSender&) = delete;
    OscSender& operator=(const OscSender&) = delete;

    // Main thread. `done` runs before this returns for a literal address,
    // else later on the name thread.
    void send(SendOscRequest request, Done done);

    // Messages waiting for their time at most; more are refused with kTooManyWaitingText.
    static constexpr size_t kMaxTimed = 4096;

    // Any thread. Sends `request` at `at` from the timer thread (looking a
    // host name up as `send` does); messages due at the same time go in the
    // order they came. Arguments that cannot be converted are refused at
    // once. `done` runs exactly once, from the timer or name thread, unless
    // the sender is destroyed first.
    // `tag` is what `cancel` drops it by (a show's run).
    void send_at(SendOscRequest request, std::chrono::steady_clock::time_point at, std::string tag, Done done);

    // Drops the messages with this tag that are still waiting for their time,
    // or all of them without one (each answered `cancelled`); how many.
    size_t cancel(const std::optional<std::string>& tag);

private:
    // The name thread: one message at a time, in the order they came.
    void run_lookups();
    // The timer thread: sends each waiting message when its time comes.
    void run_timer();

    struct Timed {
        SendOscRequest request;
        std::string tag;
        Done done;
    };
    // Keyed by time, then by arrival, so equal times keep their order.
    using TimedKey = std::pair<std::chrono::steady_clock::time_point, uint64_t>;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<SendOscRequest, Done>> waiting_;
    bool closing_ = false;
    std::thread thread_;  // started by the first send that needs a lookup

    std::condition_variable timer_wake_;
    std::map<TimedKey, Timed> timed_;
    uint64_t timed_count_ = 0;
    std::thread timer_;  // started by the first timed message
};

}  // namespace orb::osc
