// What keeps strangers out: secrets kept as hashes and compared in constant
// time, and the count of failed attempts per source address.
#pragma once
#ifndef ORB_MODULE_REMOTE
#error "remote/guard.h is internal to the remote module"
#endif

#include <array>
#include <chrono>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/ip/address.hpp>

namespace orb::remote {

using Clock = std::chrono::steady_clock;

// Secrets are 32 random bytes in base64url (43 characters) when the main
// window makes them; anything printable of this length range is taken.
inline constexpr std::size_t kMinSecretBytes = 16;
inline constexpr std::size_t kMaxSecretBytes = 256;

// A keyed-free BLAKE2b hash of a secret; the coordinator never keeps the secret itself.
struct SecretHash {
    std::array<unsigned char, 32> bytes{};
    bool set = false;
};

bool acceptable_secret(std::string_view secret);
SecretHash hash_secret(std::string_view secret);
// Constant time in the secret's content.
bool matches(const SecretHash& stored, std::string_view secret);
bool same_hash(const SecretHash& a, const SecretHash& b);

// IPv4 addresses count alone, IPv6 ones by their /64 (one host usually holds the whole prefix).
std::string source_key(const boost::asio::ip::address& address);

class FailureLimiter {
public:
    FailureLimiter(int max_failures, std::chrono::milliseconds window, std::chrono::milliseconds ban)
        : max_failures_(max_failures), window_(window), ban_(ban) {}

    bool banned(const std::string& source, Clock::time_point now) const;
    // Answers true when this failure bans the source.
    bool fail(const std::string& source, Clock::time_point now);
    void prune(Clock::time_point now);
    std::size_t size() const { return sources_.size(); }

private:
    struct Entry {
        std::deque<Clock::time_point> failures;
        Clock::time_point banned_until{};
    };
    static constexpr std::size_t kMaxSources = 100000;

    int max_failures_;
    std::chrono::milliseconds window_, ban_;
    std::unordered_map<std::string, Entry> sources_;
};

}  // namespace orb::remote
