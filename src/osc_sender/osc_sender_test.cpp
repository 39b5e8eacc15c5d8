/*
 * Checks OSC messages from JSON-typed arguments down to the bytes that leave a UDP socket, then
 * the timing, cancelling and threading of queued sends. The encoding tests compare hex text and
 * need no network. The sending tests bind a loopback receiver first, send to its port, and read
 * back what the kernel queued there. Timed tests gather callback results in a shared,
 * mutex-guarded collector, because answers can come from another thread. The last test sends to an
 * oscdump child process, so that the encoding is also judged by an independent decoder.
 */
#include "osc_sender/osc_sender.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

// POSIX leaves this declaration to the program. It is passed to posix_spawnp so that the child
// gets the same environment as the test.
extern char** environ;

namespace orb::osc {
namespace {

using Json = nlohmann::json;
using Bytes = std::vector<uint8_t>;

// The value is kept as JSON, not converted here, so the number kind chosen by the parser reaches
// convert_args: unsigned for 1, signed for -2, floating point for 2.9 or for integers beyond
// uint64. Several int cases depend on that difference. A row without "type" or "value" throws from
// at().
std::vector<OscArg> to_args(const Json& list) {
    std::vector<OscArg> out;
    for (const Json& a : list) out.push_back({a.at("type").get<std::string>(), a.at("value")});
    return out;
}

std::vector<OscArg> parse_args(const char* json_text) { return to_args(Json::parse(json_text)); }

// "2f78 0000" -> bytes; spaces are only for reading.
Bytes hex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (c != ' ') digits.push_back(c);
    // Takes two digits at a time, so "2f78" gives 0x2f and 0x78. The i + 1 bound means that an odd
    // last digit is dropped instead of being read as half a byte.
    for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

std::string to_hex(const Bytes& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Puts a space before bytes 4, 8, 12 and so on, with none at either end. OSC pads
        // everything to four bytes, so a mismatch in a failure message can be read word by word.
        if (i && i % 4 == 0) out.push_back(' ');
        out.push_back(digits[bytes[i] >> 4]);
        out.push_back(digits[bytes[i] & 15]);
    }
    return out;
}

// A failed conversion is recorded without stopping the test and yields no bytes, so a loop over
// many cases goes on to the next one.
Bytes encode(const std::string& address, const std::vector<OscArg>& args) {
    auto c = convert_args(args);
    EXPECT_TRUE(c.ok()) << c.error();
    return c ? encode_message(address, c.value()) : std::vector<uint8_t>{};
}

struct EncodingCase {
    const char* name;
    const char* address;
    std::vector<OscArg> args;
    const char* expected;
};

// OSC strings end in at least one NUL and are padded to a multiple of four bytes. "/abc" already
// fills a word, so a whole word of NULs follows it. The tag string starts with a comma under the
// same rule: ",TFT" fills its word and needs another, while the booleans themselves add no data.
TEST(OscEncoding, MatchesByteForByte) {
    // The int rows separate two ways of narrowing. Integers that fit int64 keep their low 32 bits,
    // so 4294967297 (2^32 + 1) becomes 1. Values from 2^63 up, and floating-point values out of
    // range, stop at the int32 limits instead. For floats, 18446744073709551615 rounds to 2^64,
    // whose float32 pattern is 5f800000.
    const std::vector<EncodingCase> cases = {
        {"one int", "/lx/go", parse_args(R"([{"type":"int","value":1}])"), "2f6c782f 676f0000 2c690000 00000001"},
        {"no arguments", "/x", {}, "2f780000 2c000000"},
        {"empty address", "", {}, "00000000 2c000000"},
        {"address filling its word gets four NULs", "/abc", {}, "2f616263 00000000 2c000000"},
        {"string filling its word gets four NULs", "/s", parse_args(R"([{"type":"string","value":"abcd"}])"),
         "2f730000 2c730000 61626364 00000000"},
        {"empty string", "/s", parse_args(R"([{"type":"string","value":""}])"), "2f730000 2c730000 00000000"},
        {"utf-8 string", "/s", parse_args(R"([{"type":"string","value":"\u00e9"}])"), "2f730000 2c730000 c3a90000"},
        {"four tags fill the tag word", "/t",
         parse_args(R"([{"type":"boolean","value":true},{"type":"boolean","value":false},{"type":"boolean","value":true}])"),
         "2f740000 2c544654 00000000"},
        {"mixed kinds in order", "/m",
         parse_args(R"([{"type":"int","value":-2},{"type":"float","value":2.5},{"type":"string","value":"hi"},
                        {"type":"boolean","value":true},{"type":"boolean","value":false}])"),
         "2f6d0000 2c696673 54460000 fffffffe 40200000 68690000"},

        {"float from integer 0", "/f", parse_args(R"([{"type":"float","value":0}])"), "2f660000 2c660000 00000000"},
        {"float rounds to nearest float32", "/f", parse_args(R"([{"type":"float","value":0.1}])"),
         "2f660000 2c660000 3dcccccd"},
        {"float from a huge integer", "/f", parse_args(R"([{"type":"float","value":18446744073709551615}])"),
         "2f660000 2c660000 5f800000"},
        {"float beyond float32 range is infinity", "/f", parse_args(R"([{"type":"float","value":-1e300}])"),
         "2f660000 2c660000 ff800000"},

        {"int 2.9 truncates", "/i", parse_args(R"([{"type":"int","value":2.9}])"), "2f690000 2c690000 00000002"},
        {"int -2.9 truncates toward zero", "/i", parse_args(R"([{"type":"int","value":-2.9}])"),
         "2f690000 2c690000 fffffffe"},
        {"int 4294967297 keeps low bits", "/i", parse_args(R"([{"type":"int","value":4294967297}])"),
         "2f690000 2c690000 00000001"},
        {"int 4294967295 is -1", "/i", parse_args(R"([{"type":"int","value":4294967295}])"),
         "2f690000 2c690000 ffffffff"},
        {"int 2147483648 wraps", "/i", parse_args(R"([{"type":"int","value":2147483648}])"),
         "2f690000 2c690000 80000000"},
        {"int min int64 keeps low bits", "/i", parse_args(R"([{"type":"int","value":-9223372036854775808}])"),
         "2f690000 2c690000 00000000"},
        {"int 2^63 saturates", "/i", parse_args(R"([{"type":"int","value":9223372036854775808}])"),
         "2f690000 2c690000 7fffffff"},
        {"int max uint64 saturates", "/i", parse_args(R"([{"type":"int","value":18446744073709551615}])"),
         "2f690000 2c690000 7fffffff"},
        {"int beyond uint64 is a float and clamps", "/i", parse_args(R"([{"type":"int","value":18446744073709551616}])"),
         "2f690000 2c690000 7fffffff"},
        {"int 1e300 clamps high", "/i", parse_args(R"([{"type":"int","value":1e300}])"), "2f690000 2c690000 7fffffff"},
        {"int -1e300 clamps low", "/i", parse_args(R"([{"type":"int","value":-1e300}])"), "2f690000 2c690000 80000000"},
        {"int 1e2 written with exponent", "/i", parse_args(R"([{"type":"int","value":1e2}])"),
         "2f690000 2c690000 00000064"},
        // Numbers built in code rather than parsed arrive as signed integers.
        {"int signed 4294967297 keeps low bits", "/i", {{"int", Json(int64_t{4294967297})}},
         "2f690000 2c690000 00000001"},
        {"int NaN is 0", "/i", {{"int", Json(std::nan(""))}}, "2f690000 2c690000 00000000"},

        {"int given a string is left out", "/i", parse_args(R"([{"type":"int","value":"7"}])"), "2f690000 2c000000"},
        {"wrong kinds are left out, the rest kept", "/w",
         parse_args(R"([{"type":"boolean","value":1},{"type":"float","value":"1.5"},{"type":"string","value":5},
                        {"type":"int","value":null},{"type":"int","value":[1]},{"type":"int","value":true},
                        {"type":"string","value":"ok"}])"),
         "2f770000 2c730000 6f6b0000"},
    };
    for (const EncodingCase& c : cases) {
        // The expected text goes through hex and back, so the spacing used in the table cannot
        // cause a mismatch.
        EXPECT_EQ(to_hex(encode(c.address, c.args)), to_hex(hex(c.expected))) << c.name;
    }
}

// An unknown type name is an error for the whole list, even with valid arguments before and after
// it. That differs from a known type with the wrong kind of value, which is merely left out. Names
// are matched exactly, including case: "Int" and "FLOAT" are refused.
TEST(OscEncoding, UnknownTypesStopTheConversion) {
    for (const char* type : {"bool", "Int", "integer", "double", "", "FLOAT"}) {
        std::vector<OscArg> args = {{"int", 1}, {"string", "x"}, {type, 1}, {"int", 2}};
        auto c = convert_args(args);
        ASSERT_FALSE(c.ok()) << type;
        EXPECT_EQ(c.error(), std::string("Unsupported OSC argument type: ") + type);
    }
}

// A plain UDP receiver on 127.0.0.1 with a port chosen by the system.
class UdpReceiver {
public:
    // The zeroed address leaves sin_port at 0, which asks the kernel for a free port; getsockname
    // then reads back which one it chose. From bind onwards datagrams queue in the socket, so a
    // test may send first and call receive() afterwards.
    UdpReceiver() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~UdpReceiver() { ::close(fd_); }

    uint16_t port() const { return port_; }

    // Answers nullopt on timeout or error. A datagram without content would come back as an empty
    // vector, so the two cases stay distinct.
    std::optional<Bytes> receive(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) != 1) return std::nullopt;
        // Larger than any UDP payload over IPv4 (65507 bytes), so recv cannot cut a datagram
        // short.
        Bytes buf(65536);
        ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
        if (n < 0) return std::nullopt;
        buf.resize(static_cast<size_t>(n));
        return buf;
    }

private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

struct SendResult {
    std::optional<std::string> error;
    std::string printed;
};

// The error is stored, not asserted on the spot, so the capture is ended on both paths. GoogleTest
// allows one stdout capture at a time, and one left open would break the next test that starts its
// own.
SendResult send_capturing_stdout(const SendOscRequest& request) {
    testing::internal::CaptureStdout();
    SendResult r;
    if (auto sent = send_osc_message(request); !sent) r.error = sent.error();
    r.printed = testing::internal::GetCapturedStdout();
    return r;
}

TEST(OscSend, DeliversTheEncodedDatagramAndPrintsOneLine) {
    UdpReceiver rx;
    SendOscRequest request{"127.0.0.1", rx.port(), "/lx/go",
                           parse_args(R"([{"type":"int","value":4294967297},{"type":"float","value":0.5},
                                          {"type":"string","value":"cue 12"},{"type":"boolean","value":false}])")};
    SendResult r = send_capturing_stdout(request);
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.printed, "Sent OSC message to 127.0.0.1:" + std::to_string(rx.port()) + " : /lx/go\n");

    auto got = rx.receive(2000);
    ASSERT_TRUE(got);
    // The tags ",ifsF" take five bytes and are padded to eight. The data follows in order:
    // 4294967297 cut to 1, 0.5 as 3f000000, then "cue 12" with two NULs to complete its second
    // word. The false boolean lives in its tag alone.
    EXPECT_EQ(to_hex(*got), to_hex(hex("2f6c782f 676f0000 2c696673 46000000 00000001 3f000000 63756520 31320000")));
}

TEST(OscSend, WrongKindIsLeftOutAndStillSends) {
    UdpReceiver rx;
    SendResult r = send_capturing_stdout({"127.0.0.1", rx.port(), "/x", parse_args(R"([{"type":"int","value":"7"}])")});
    ASSERT_FALSE(r.error) << *r.error;
    auto got = rx.receive(2000);
    ASSERT_TRUE(got);
    // The argument loses its tag as well as its data, which leaves the address and a bare comma.
    EXPECT_EQ(to_hex(*got), "2f780000 2c000000");
}

TEST(OscSend, UnknownTypeAfterValidArgumentsSendsNothing) {
    UdpReceiver rx;
    SendResult r = send_capturing_stdout(
        {"127.0.0.1", rx.port(), "/x", parse_args(R"([{"type":"int","value":1},{"type":"bool","value":true}])")});
    ASSERT_TRUE(r.error);
    EXPECT_EQ(*r.error, "Unsupported OSC argument type: bool");
    EXPECT_EQ(r.printed, "");
    // Silence can be shown only by waiting. The send has already returned here, so a datagram on
    // loopback would arrive well within 300 ms.
    EXPECT_FALSE(rx.receive(300));
}

TEST(OscSend, UnreachableDestinationsFailWithTheSendPrefix) {
    // The explicit length of 14 in the host list counts nine characters of address, the NUL and
    // four letters. Without it the std::string constructor would stop at the NUL and build a
    // plain, reachable 127.0.0.1.
    const std::string prefix = "Failed to send OSC packet: ";
    // The socket is IPv4 only, so an IPv6 destination cannot be reached; a NUL
    // in the host must not shorten the name that gets resolved.
    for (std::string host : {std::string("::1"), std::string("[::1]"), std::string("127.0.0.1\0evil", 14)}) {
        SendResult r = send_capturing_stdout({host, 9000, "/x", {}});
        ASSERT_TRUE(r.error) << host;
        // With a start position of 0, rfind can match only at the beginning, which makes this a
        // starts-with test.
        EXPECT_EQ(r.error->rfind(prefix, 0), 0u) << *r.error;
        EXPECT_GT(r.error->size(), prefix.size()) << "the system's text follows the prefix";
        EXPECT_EQ(r.printed, "");
    }
}

// Hosts that need no lookup must be answered on the calling thread before send() returns, others
// on a different thread. Either way the answer must equal what send_osc_message gives for the same
// request.
TEST(OscSender, LiteralAddressesAnswerAtOnceNamesOnTheNameThread) {
    // Each row: host, whether it is sent and answered before send() returns.
    struct Case {
        std::string host;
        bool at_once;
    } cases[] = {
        {"127.0.0.1", true},
        {"[::1]", true},  // literal: fails at once, with the same text as ever
        {std::string("127.0.0.1\0evil", 14), true},
        {"localhost", false},
    };
    OscSender sender;
    UdpReceiver rx;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        EXPECT_EQ(host_needs_no_lookup(c.host), c.at_once);
        std::mutex mutex;
        std::condition_variable answered;
        // The outer optional tells whether the callback has run, the inner one holds the error
        // text. A successful send is therefore an engaged outer value around an empty inner one.
        std::optional<std::optional<std::string>> answer;  // the error text, if any, once answered
        std::thread::id answered_on;
        // The mutex must not be held by this thread during the call. For a literal address the
        // callback runs inside send() on this same thread and locks the mutex itself, so holding
        // it would deadlock.
        sender.send({c.host, rx.port(), "/x", {}}, [&](Result<OscSender::Delivery> sent) {
            std::lock_guard lock(mutex);
            answer = sent ? std::nullopt : std::optional<std::string>(sent.error());
            answered_on = std::this_thread::get_id();
            // Notifying under the lock keeps the waiter from seeing the answer and destroying the
            // condition variable while notify_all is still running.
            answered.notify_all();
        });
        std::unique_lock lock(mutex);
        // The predicate is checked before sleeping, so an answer that came during send() is not
        // missed although its notification had no waiter.
        ASSERT_TRUE(answered.wait_for(lock, std::chrono::seconds(10), [&] { return answer.has_value(); }));
        EXPECT_EQ(answered_on == std::this_thread::get_id(), c.at_once);
        const auto direct = send_osc_message({c.host, rx.port(), "/x", {}});
        EXPECT_EQ(*answer, direct ? std::nullopt : std::optional<std::string>(direct.error()))
            << "the answer differs from a direct send";
    }
}

size_t open_descriptor_count() {
    size_t n = 0;
    // The iterator's own descriptor for the folder is counted too. It is there on each call, so it
    // cancels out when two counts are compared.
    for ([[maybe_unused]] auto& e : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

TEST(OscSend, LeavesNothingOpen) {
    UdpReceiver rx;
    // Both counts are taken outside the stdout capture, which holds a descriptor of its own while
    // it is active.
    const size_t before = open_descriptor_count();
    testing::internal::CaptureStdout();
    // Each round takes three ways out of a send: success, a failure at the destination, and a
    // refusal of the arguments. Fifty rounds make even an occasional leak show in the count.
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(send_osc_message({"127.0.0.1", rx.port(), "/x", {}}).ok());
        EXPECT_FALSE(send_osc_message({"::1", rx.port(), "/x", {}}).ok());
        EXPECT_FALSE(send_osc_message({"127.0.0.1", rx.port(), "/x", {{"nope", 1}}}).ok());
    }
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(open_descriptor_count(), before);
}

// What became of a timed message, as the tests name it.
enum class Outcome { sent, failed, cancelled };

// Collects what became of timed messages, by address.
class TimedAnswers {
public:
    // The callback keeps a bare pointer to this object, which must therefore still exist whenever
    // a sender may call it. The address is copied and serves as a label only; it need not match
    // the one in the message.
    OscSender::Done done_for(std::string address) {
        return [this, address](Result<OscSender::Delivery> delivery) {
            std::lock_guard lock(mutex_);
            const Outcome outcome = !delivery ? Outcome::failed
                                    : delivery.value() == OscSender::Delivery::sent ? Outcome::sent
                                                                                    : Outcome::cancelled;
            // Both lists grow under the same lock, so index i means the same message in each. Sent
            // and cancelled messages add an empty error text to keep them aligned.
            outcomes_.emplace_back(address, outcome);
            errors_.push_back(delivery ? std::string() : delivery.error());
            changed_.notify_all();
        };
    }
    // The count is the total since this object was created, not the number of new answers. A test
    // that has already seen one answer waits for two to get the next.
    bool wait_for(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return outcomes_.size() >= count; });
    }
    // Returns a copy made under the lock, so the caller can walk it while callbacks still add
    // entries.
    std::vector<std::pair<std::string, Outcome>> outcomes() {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }
    std::vector<std::string> errors() {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, Outcome>> outcomes_;
    std::vector<std::string> errors_;
};

// An OSC message starts with its NUL-terminated address, so building from the pointer stops at the
// right place: 2f610000 gives "/a". The datagram must hold that NUL, since no length is passed.
std::string address_of(const Bytes& datagram) { return std::string(reinterpret_cast<const char*>(datagram.data())); }

TEST(OscSenderTimed, SendsAtTheirTimesInTimeOrderAndEqualTimesInArrivalOrder) {
    using Clock = std::chrono::steady_clock;
    UdpReceiver rx;
    OscSender sender;
    TimedAnswers answers;
    const auto start = Clock::now();
    struct Row {
        const char* address;
        int at_ms;
    };
    // Handed over out of time order on purpose. Sorting by time alone would still let the three
    // messages at 100 ms swap places, so their order shows that ties keep the order of arrival.
    const Row rows[] = {{"/c", 150}, {"/a", 50}, {"/b1", 100}, {"/b2", 100}, {"/b3", 100}};
    testing::internal::CaptureStdout();
    for (const Row& r : rows)
        sender.send_at({"127.0.0.1", rx.port(), r.address, {}}, start + std::chrono::milliseconds(r.at_ms), "run",
                       answers.done_for(r.address));
    std::vector<std::string> order;
    for (size_t i = 0; i < std::size(rows); ++i) {
        auto got = rx.receive(5000);
        ASSERT_TRUE(got) << "message " << i;
        const auto arrived = Clock::now();
        order.push_back(address_of(*got));
        // Stays 0 when the address matches no row. The time check then passes, and the comparison
        // of the whole order below reports the stray message.
        int due = 0;
        for (const Row& r : rows)
            if (order.back() == r.address) due = r.at_ms;
        // Never early: a cue handed over ahead of its time waits for it.
        EXPECT_GE(arrived - start, std::chrono::milliseconds(due)) << order.back();
    }
    // A datagram can reach the receiver before the sender has run its callback, so having received
    // all five does not mean that all five answers are in.
    ASSERT_TRUE(answers.wait_for(std::size(rows)));
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(order, (std::vector<std::string>{"/a", "/b1", "/b2", "/b3", "/c"}));
    for (const auto& [address, outcome] : answers.outcomes()) EXPECT_EQ(outcome, Outcome::sent) << address;
}

TEST(OscSenderTimed, CancelDropsOnlyItsTagsWaitingMessages) {
    using Clock = std::chrono::steady_clock;
    UdpReceiver rx;
    OscSender sender;
    TimedAnswers answers;
    // Leaves 300 ms to queue and cancel before the first message is due.
    const auto later = Clock::now() + std::chrono::milliseconds(300);
    testing::internal::CaptureStdout();
    sender.send_at({"127.0.0.1", rx.port(), "/stopped/1", {}}, later, "run-1", answers.done_for("/stopped/1"));
    sender.send_at({"127.0.0.1", rx.port(), "/kept", {}}, later, "run-2", answers.done_for("/kept"));
    sender.send_at({"127.0.0.1", rx.port(), "/stopped/2", {}}, later + std::chrono::milliseconds(10), "run-1",
                   answers.done_for("/stopped/2"));
    // The result is the number of messages removed. Repeating the call gives 0 because they are no
    // longer waiting, and the message tagged "run-2" is untouched although it is due at the same
    // moment.
    EXPECT_EQ(sender.cancel("run-1"), 2u);
    EXPECT_EQ(sender.cancel("run-1"), 0u);
    EXPECT_EQ(sender.cancel("no such run"), 0u);
    sender.send_at({"127.0.0.1", rx.port(), "/stopped/3", {}}, later + std::chrono::seconds(5), "run-3",
                   answers.done_for("/stopped/3"));
    auto got = rx.receive(5000);
    ASSERT_TRUE(got);
    EXPECT_EQ(address_of(*got), "/kept");
    // "/stopped/2" was due 10 ms after "/kept", so a wait of 300 ms covers its time too.
    EXPECT_FALSE(rx.receive(300)) << "a cancelled message was sent";
    // Three answers are the two cancellations and "/kept". "/stopped/3" is still seconds away and
    // must stay queued for the cancel below.
    ASSERT_TRUE(answers.wait_for(3));
    // Without a tag: everything still waiting.
    sender.send_at({"127.0.0.1", rx.port(), "/stopped/4", {}}, later + std::chrono::seconds(5), "", answers.done_for("/stopped/4"));
    EXPECT_EQ(sender.cancel(std::nullopt), 2u);
    testing::internal::GetCapturedStdout();
    // Read without another wait, so cancel() must have run the callbacks of the dropped messages
    // by the time it returns. The expected order also shows it: the first two cancellations are
    // listed before "/kept", which was sent later.
    auto outcomes = answers.outcomes();
    using O = Outcome;
    EXPECT_EQ(outcomes, (std::vector<std::pair<std::string, O>>{{"/stopped/1", O::cancelled},
                                                                {"/stopped/2", O::cancelled},
                                                                {"/kept", O::sent},
                                                                {"/stopped/3", O::cancelled},
                                                                {"/stopped/4", O::cancelled}}));
}

TEST(OscSenderTimed, RefusesWhatCannotBeSentAtOnceAndFailsLateSendsWithTheirText) {
    UdpReceiver rx;
    OscSender sender;
    TimedAnswers answers;
    const auto later = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // An unknown argument type is refused before the message waits.
    sender.send_at({"127.0.0.1", rx.port(), "/x", {{"nope", 1}}}, later, "run", answers.done_for("/bad-type"));
    // There is no wait here: the refusal has to arrive during send_at itself, not when the message
    // falls due five seconds later.
    ASSERT_EQ(answers.outcomes().size(), 1u);
    EXPECT_EQ(answers.outcomes()[0].second, Outcome::failed);
    EXPECT_EQ(answers.errors()[0], "Unsupported OSC argument type: nope");
    // A destination that cannot be reached fails when its time comes, with the text a direct send gives.
    sender.send_at({"::1", 9, "/x", {}}, std::chrono::steady_clock::now(), "run", answers.done_for("/unreachable"));
    ASSERT_TRUE(answers.wait_for(2));
    EXPECT_EQ(answers.outcomes()[1].second, Outcome::failed);
    EXPECT_EQ(answers.errors()[1], send_osc_message({"::1", 9, "/x", {}}).error());
}

TEST(OscSenderTimed, ASenderDestroyedWithMessagesWaitingSendsNothingAndAnswersNothing) {
    UdpReceiver rx;
    TimedAnswers answers;
    {
        // The inner scope destroys the sender while its hundred messages are still about two
        // seconds from due. The receiver and the answers live outside it, so they can show
        // afterwards that neither a datagram nor a callback, not even a cancellation, came out.
        OscSender sender;
        for (int i = 0; i < 100; ++i)
            sender.send_at({"127.0.0.1", rx.port(), "/late", {}}, std::chrono::steady_clock::now() + std::chrono::seconds(2),
                           "run", answers.done_for("/late"));
    }
    EXPECT_FALSE(rx.receive(100));
    EXPECT_TRUE(answers.outcomes().empty());
}

// --- a real OSC receiver -----------------------------------------------------

uint16_t free_udp_port() {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Probing on all local addresses avoids a port that is in use on just one of them. The port is
    // free only at the moment of the probe, since the socket is closed before returning.
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// oscdump started by the test, its standard output read through a pipe.
class OscDump {
public:
    explicit OscDump(uint16_t port) {
        int fds[2];
        // Close-on-exec keeps both pipe ends out of the child, except for the copy that dup2
        // places on its standard output. With the parent's write end closed as well, the child
        // holds the last one, and its exit shows up as end of file in line().
        if (::pipe2(fds, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        std::string port_text = std::to_string(port);
        // With -L oscdump flushes after each line even into a pipe. Otherwise its output could sit
        // in a buffer while line() times out.
        char* argv[] = {const_cast<char*>("oscdump"), const_cast<char*>("-L"), port_text.data(), nullptr};
        // The pid is unspecified after a failed spawn, so it is reset to the value that started()
        // and the destructor take as no child.
        if (posix_spawnp(&pid_, "oscdump", &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        out_ = fds[0];
    }
    ~OscDump() {
        // The guard matters: kill with a pid of -1 would signal every process the user may signal.
        // Waiting afterwards reaps the child, so its port is released before another attempt
        // starts.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
    }

    bool started() const { return pid_ > 0; }

    // The next complete line, or nullopt after the timeout or when oscdump is gone.
    std::optional<std::string> line(int timeout_ms) {
        // One deadline covers the whole call, so output arriving in small pieces cannot stretch
        // the timeout.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        for (;;) {
            // Looks in the buffer before polling, because one read can bring several lines. After
            // reading "a\nb" the call returns "a" and keeps "b" until the rest of that line
            // arrives.
            if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) != 1) return std::nullopt;
            char buf[512];
            ssize_t n = ::read(out_, buf, sizeof buf);
            // Zero means that the child has closed its output. An unfinished line stays in the
            // buffer and is not returned.
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buffer_;
};

TEST(OscSend, OscdumpReceivesTheMessage) {
    SendOscRequest request{"127.0.0.1", 0, "/lx/go",
                           parse_args(R"([{"type":"int","value":-2.9},{"type":"float","value":2.5},
                                          {"type":"string","value":"hi"},{"type":"boolean","value":true},
                                          {"type":"boolean","value":false},{"type":"int","value":"skipped"}])")};
    std::optional<std::string> printed;
    // The port may be taken between our probe and oscdump's bind; then try another.
    for (int attempt = 0; attempt < 3 && !printed; ++attempt) {
        // Replaces the 0 the request was built with. Each attempt probes for a new port and starts
        // a new oscdump on it.
        request.port = free_udp_port();
        OscDump dump(request.port);
        ASSERT_TRUE(dump.started()) << "oscdump is missing (liblo-tools; scripts/setup.sh installs it)";
        // oscdump says nothing when it is ready, so send until it prints.
        testing::internal::CaptureStdout();
        for (int i = 0; i < 50 && !printed; ++i) {
            auto sent = send_osc_message(request);
            if (!sent) {
                // Recorded without leaving the function, so that the stdout capture opened above
                // is still ended.
                ADD_FAILURE() << sent.error();
                break;
            }
            // Waits up to 100 ms for output, which also paces the loop: fifty sends give oscdump
            // about five seconds to come up.
            printed = dump.line(100);
        }
        testing::internal::GetCapturedStdout();
    }
    ASSERT_TRUE(printed) << "oscdump printed nothing";
    // oscdump's line starts with the arrival time tag.
    auto space = printed->find(' ');
    ASSERT_NE(space, std::string::npos) << *printed;
    // -2.9 arrives as -2, and the int that was given a string is missing, which leaves five tags
    // for six arguments.
    EXPECT_EQ(printed->substr(space + 1), R"(/lx/go ifsTF -2 2.500000 "hi" #T #F)");
}

}  // namespace
}  // namespace orb::osc
