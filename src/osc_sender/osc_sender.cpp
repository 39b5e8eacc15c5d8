/*
 * Turns a request into one OSC datagram and sends it over UDP, on the caller's thread or on one of
 * two worker threads. The blocking path is send_osc_message: it converts the arguments, encodes
 * the bytes, then resolves the host and sends. OscSender decides where that path runs: send runs
 * it inline for a host that needs no lookup and queues the rest for run_lookups, while send_at
 * parks requests in a time-ordered map that run_timer empties through send. One mutex guards both
 * containers and the closing flag; callbacks and network calls run with it released.
 */
#include "osc_sender/osc_sender.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <iostream>
#include <limits>

#include <netdb.h>
#include <pthread.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "net/udp.h"

namespace orb::osc {

namespace {

using Json = nlohmann::json;

constexpr const char* kUnsupportedTypePrefix = "Unsupported OSC argument type: ";
constexpr const char* kBindFailedPrefix = "Failed to bind UDP socket: ";
// Resolver failures carry this prefix too, not only failures of sendto.
constexpr const char* kSendFailedPrefix = "Failed to send OSC packet: ";
constexpr const char* kNoAddresses = "no addresses to send data to";
constexpr const char* kHostHasNul = "host name contains a NUL byte";
constexpr const char* kSentPrefix = "Sent OSC message to ";

// The "float" conversion leans on IEEE rounding: a double beyond float range
// becomes infinity, not undefined behaviour.
static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559);

// Wraps instead of saturating: 4294967297 becomes 1 and 2147483648 becomes -2147483648.
int32_t low_32_bits(uint64_t bits) { return static_cast<int32_t>(static_cast<uint32_t>(bits)); }

// Whole numbers outside int32 saturate; NaN (never parsed from JSON text,
// but a caller could build one) becomes 0.
int32_t truncate_to_int32(double d) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it, as for
    // any double out of range.
    if (std::isnan(d)) return 0;
    if (d >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (d <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(d);  // truncates toward zero
}

// Gives nothing for a value that is not a number, which convert_args then leaves out; true does
// not become 1.
std::optional<int32_t> to_int(const Json& v) {
    switch (v.type()) {
    case Json::value_t::number_integer: return low_32_bits(static_cast<uint64_t>(v.get<int64_t>()));
    case Json::value_t::number_unsigned: {
        uint64_t u = v.get<uint64_t>();
        // Only values past the int64 range saturate; smaller ones wrap. So 9223372036854775808
        // gives 2147483647, while 4294967296 gives 0.
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int32_t>::max();
        return low_32_bits(u);
    }
    case Json::value_t::number_float: return truncate_to_int32(v.get<double>());
    default: return std::nullopt;
    }
}

void pad_to_4(std::vector<uint8_t>& out) {
    // Always at least one NUL: a string that already fills its last word
    // still needs its terminator.
    size_t nuls = 4 - out.size() % 4;
    out.insert(out.end(), nuls, 0);
}

void put_padded_string(std::vector<uint8_t>& out, const std::string& s) {
    out.insert(out.end(), s.begin(), s.end());
    pad_to_4(out);
}

// Most significant byte first, as OSC wants, whatever the byte order of the host: 42 becomes 00 00
// 00 2a.
void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 24));
    out.push_back(static_cast<uint8_t>(v >> 16));
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// A boolean lives entirely in its tag and adds no data bytes. A new OscValue alternative needs its
// own test here, or std::get<bool> throws.
char type_tag(const OscValue& v) {
    if (std::holds_alternative<int32_t>(v)) return 'i';
    if (std::holds_alternative<float>(v)) return 'f';
    if (std::holds_alternative<std::string>(v)) return 's';
    return std::get<bool>(v) ? 'T' : 'F';
}

std::string system_text(int err) { return std::strerror(err); }

// Frees the resolver's list on every return path. It must not be copied, or the list would be
// freed twice.
struct AddrInfoList {
    addrinfo* head = nullptr;
    ~AddrInfoList() {
        if (head) ::freeaddrinfo(head);
    }
};

// getaddrinfo takes "::1", not the "[::1]" form people write before a port.
std::string resolver_host(const std::string& host) {
    // "[::1]" becomes "::1", while "[::1" is left alone. The size test also keeps front() and
    // back() off an empty string.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') return host.substr(1, host.size() - 2);
    return host;
}

// Sends the datagram to the first address the resolver gives.
Result<void> send_to_first_address(int fd, const std::string& host, uint16_t port,
                                                 const std::vector<uint8_t>& datagram) {
    std::string name = resolver_host(host);
    // A NUL would silently cut the name short and send somewhere else.
    if (name.find('\0') != std::string::npos) return fail(std::string(kSendFailedPrefix) + kHostHasNul);

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = AI_NUMERICSERV;
    AddrInfoList found;
    std::string service = std::to_string(port);
    int rc = ::getaddrinfo(name.c_str(), service.c_str(), &hints, &found.head);
    if (rc != 0) {
        // For EAI_SYSTEM the real reason is in errno, so it is read before another call can change
        // it.
        std::string text = rc == EAI_SYSTEM ? system_text(errno) : ::gai_strerror(rc);
        return fail(std::string(kSendFailedPrefix) + text);
    }
    if (!found.head) return fail(std::string(kSendFailedPrefix) + kNoAddresses);

    // Later addresses are never tried: an IPv6 first answer fails on our IPv4 socket.
    const addrinfo* first = found.head;
    ssize_t sent;
    // A signal can interrupt the call before the datagram is sent; a datagram goes whole or not at
    // all, so repeating it cannot send a partial one.
    do {
        sent = ::sendto(fd, datagram.data(), datagram.size(), 0, first->ai_addr, first->ai_addrlen);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) return fail(std::string(kSendFailedPrefix) + system_text(errno));
    return {};
}

}  // namespace

// Skipped values close up the list: an "int" holding the text "5" followed by an "int" holding 7
// yields just 7. An unknown type discards what was already converted.
Result<std::vector<OscValue>> convert_args(const std::vector<OscArg>& args) {
    std::vector<OscValue> out;
    out.reserve(args.size());
    for (const OscArg& a : args) {
        const Json& v = a.value;
        if (a.type == "int") {
            if (auto i = to_int(v)) out.emplace_back(*i);
        } else if (a.type == "float") {
            // Whole JSON numbers count as well: 3 is sent as 3.0.
            if (v.is_number()) out.emplace_back(static_cast<float>(v.get<double>()));
        } else if (a.type == "string") {
            if (v.is_string()) out.emplace_back(v.get<std::string>());
        } else if (a.type == "boolean") {
            if (v.is_boolean()) out.emplace_back(v.get<bool>());
        } else {
            return fail(kUnsupportedTypePrefix + a.type);
        }
    }
    return out;
}

// For "/go" with 42 and true the result is 12 bytes: "/go" and a NUL, ",iT" and a NUL, then 00 00
// 00 2a.
std::vector<uint8_t> encode_message(const std::string& address, const std::vector<OscValue>& values) {
    std::string tags = ",";
    size_t data_size = 0;
    for (const OscValue& v : values) {
        tags.push_back(type_tag(v));
        // An upper bound used only to reserve: padding adds 1 to 4 NULs.
        if (auto s = std::get_if<std::string>(&v)) data_size += s->size() + 4;
        else if (!std::holds_alternative<bool>(v)) data_size += 4;
    }

    std::vector<uint8_t> out;
    out.reserve(address.size() + 4 + tags.size() + 4 + data_size);
    put_padded_string(out, address);
    put_padded_string(out, tags);
    // Must follow the order of the tags, which is how a receiver matches data to types. Booleans
    // match no branch.
    for (const OscValue& v : values) {
        if (auto i = std::get_if<int32_t>(&v)) {
            put_be32(out, static_cast<uint32_t>(*i));
        } else if (auto f = std::get_if<float>(&v)) {
            uint32_t bits;
            std::memcpy(&bits, f, sizeof bits);
            put_be32(out, bits);
        } else if (auto s = std::get_if<std::string>(&v)) {
            put_padded_string(out, *s);
        }
    }
    return out;
}

bool host_needs_no_lookup(const std::string& host) {
    std::string name = resolver_host(host);
    if (name.find('\0') != std::string::npos) return true;  // refused before any lookup
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    // AI_NUMERICHOST makes the resolver only parse the name, so this check never waits for the
    // network. The port is irrelevant here.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    AddrInfoList found;
    return ::getaddrinfo(name.c_str(), "0", &hints, &found.head) == 0;
}

OscSender::OscSender() = default;

OscSender::~OscSender() {
    {
        // The flag changes under the lock, so a worker cannot test it, miss the wake and then
        // sleep for good.
        std::lock_guard lock(mutex_);
        closing_ = true;
        waiting_.clear();
        timed_.clear();
    }
    wake_.notify_all();
    timer_wake_.notify_all();
    // Destroying a std::thread that is still joinable would terminate the program.
    if (thread_.joinable()) thread_.join();
    if (timer_.joinable()) timer_.join();
}

void OscSender::send_at(SendOscRequest request, std::chrono::steady_clock::time_point at, std::string tag, Done done) {
    // Only a check: the result is thrown away and send_osc_message converts again when the time
    // comes. A refusal here, or for a full map or a closing sender, is answered on the calling
    // thread.
    if (auto converted = convert_args(request.args); !converted) {
        done(fail(converted.error()));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        if (!closing_ && timed_.size() < kMaxTimed) {
            if (!timer_.joinable()) timer_ = std::thread([this] { run_timer(); });
            // Must be worked out before the insert. If the timer sleeps until 500 ms, a message
            // for 100 ms wakes it and one for 900 ms does not.
            const bool first = timed_.empty() || at < timed_.begin()->first.first;
            // The growing count makes each key unique, so messages with equal times are all kept.
            timed_.emplace(TimedKey{at, timed_count_++}, Timed{std::move(request), std::move(tag), std::move(done)});
            if (first) timer_wake_.notify_one();
            return;
        }
    }
    done(fail(kTooManyWaitingText));
}

size_t OscSender::cancel(const std::optional<std::string>& tag) {
    // Callbacks are collected under the lock and run after it, since one that calls back into the
    // sender would deadlock on the mutex. Messages already handed to send are out of reach here.
    std::vector<Done> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto it = timed_.begin(); it != timed_.end();) {
            if (!tag || it->second.tag == *tag) {
                dropped.push_back(std::move(it->second.done));
                it = timed_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Done& done : dropped) done(Delivery::cancelled);
    return dropped.size();
}

void OscSender::run_timer() {
    pthread_setname_np(pthread_self(), "orb-osc-timer");
    std::unique_lock lock(mutex_);
    // Each wake starts again from the top, so early wakes, cancelled messages and new earlier ones
    // need no special handling.
    for (;;) {
        if (closing_) return;
        if (timed_.empty()) {
            timer_wake_.wait(lock);
            continue;
        }
        // A copy, not a reference: the wait releases the lock, and cancel may erase the entry
        // meanwhile.
        auto due = timed_.begin()->first.first;
        if (std::chrono::steady_clock::now() < due) {
            timer_wake_.wait_until(lock, due);
            continue;
        }
        // Taken out before the lock is released, so cancel cannot answer the same message a second
        // time.
        Timed next = std::move(timed_.begin()->second);
        timed_.erase(timed_.begin());
        // send may take the same mutex, and the callback may call back in.
        lock.unlock();
        // As any send: a literal address at once on this thread, a name on the name thread.
        send(std::move(next.request), std::move(next.done));
        lock.lock();
    }
}

namespace {

Result<OscSender::Delivery> delivered(Result<void> sent) {
    if (!sent) return fail(sent.error());
    return OscSender::Delivery::sent;
}

}  // namespace

void OscSender::send(SendOscRequest request, Done done) {
    if (host_needs_no_lookup(request.host)) {
        done(delivered(send_osc_message(request)));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        // The message being looked up has already left the queue and does not count towards the
        // limit.
        if (waiting_.size() < kMaxWaiting) {
            // The name thread starts with the first name to look up: a
            // process that only sends to literal addresses never pays for it.
            if (!thread_.joinable()) thread_ = std::thread([this] { run_lookups(); });
            waiting_.emplace_back(std::move(request), std::move(done));
            wake_.notify_one();
            return;
        }
    }
    done(fail(kTooManyLookupsText));
}

void OscSender::run_lookups() {
    pthread_setname_np(pthread_self(), "orb-osc-names");
    for (;;) {
        std::pair<SendOscRequest, Done> next;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
            // Closing is tested before the queue is touched, because the destructor empties it and
            // front() would then be invalid.
            if (closing_) return;
            next = std::move(waiting_.front());
            waiting_.pop_front();
        }
        // Runs without the lock, so a slow lookup does not block callers, though it does delay the
        // names queued behind it.
        next.second(delivered(send_osc_message(next.first)));
    }
}

Result<void> send_osc_message(const SendOscRequest& request) {
    const std::string destination = request.host + ":" + std::to_string(request.port);

    // Arguments are converted before the socket is opened, so an unknown type fails without
    // touching the network.
    auto converted = convert_args(request.args);
    if (!converted) return fail(converted.error());
    const std::vector<uint8_t> datagram = encode_message(request.address, converted.value());

    // The socket is ours for the length of this call only.
    auto socket = net::bind_udp({}, {.failed = kBindFailedPrefix});
    if (!socket) return fail(socket.error());

    if (auto sent = send_to_first_address(socket.value().get(), request.host, request.port, datagram); !sent)
        return sent;

    // One write of the whole line, so concurrent senders do not interleave.
    std::cout << (kSentPrefix + destination + " : " + request.address + "\n") << std::flush;
    return {};
}

}  // namespace orb::osc
