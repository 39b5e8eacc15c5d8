/*
 * Turns secrets into BLAKE2b hashes and compares them, reduces peer addresses to the key that
 * failures are counted under, and bans sources that fail too often. A stored secret is checked in
 * a fixed order: shape first, then hash, then comparison, so text of a bad shape costs no hashing.
 * The limiter keeps failure times per source, oldest first, and the end of a ban; callers pass the
 * time in, and it must not run backwards.
 */
#include "remote/guard.h"

#include <sodium.h>

#include <stdexcept>

#include "net/http_text.h"
#include "remote/remote.h"

namespace orb::remote {

namespace {
void need_sodium() {
    // The static runs sodium_init once even when threads arrive together; a failure is remembered,
    // so later calls throw as well.
    static const bool ready = sodium_init() >= 0;
    if (!ready) throw std::runtime_error("libsodium could not be initialised");
}
}  // namespace

bool acceptable_secret(std::string_view secret) {
    if (secret.size() < kMinSecretBytes || secret.size() > kMaxSecretBytes) return false;
    for (unsigned char c : secret)
        if (c < 0x21 || c > 0x7e) return false;
    return true;
}

SecretHash hash_secret(std::string_view secret) {
    need_sodium();
    SecretHash h;
    crypto_generichash(h.bytes.data(), h.bytes.size(), reinterpret_cast<const unsigned char*>(secret.data()),
                       secret.size(), nullptr, 0);
    h.set = true;
    return h;
}

bool same_hash(const SecretHash& a, const SecretHash& b) {
    const auto text = [](const SecretHash& h) {
        return std::string_view(reinterpret_cast<const char*>(h.bytes.data()), h.bytes.size());
    };
    // Two unset hashes hold equal zero bytes; the set flags keep them from matching.
    return a.set && b.set && net::same_secret(text(a), text(b));
}

bool matches(const SecretHash& stored, std::string_view secret) {
    if (!stored.set || !acceptable_secret(secret)) return false;
    return same_hash(stored, hash_secret(secret));
}

std::string source_key(const boost::asio::ip::address& address) {
    if (address.is_v6()) {
        auto v6 = address.to_v6();
        if (v6.is_v4_mapped()) return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, v6).to_string();
        auto bytes = v6.to_bytes();
        // Bytes 0 to 7 are the prefix: 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64".
        for (std::size_t i = 8; i < bytes.size(); ++i) bytes[i] = 0;
        return boost::asio::ip::address_v6(bytes).to_string() + "/64";
    }
    return address.to_string();
}

bool is_local_address(std::string_view text) {
    boost::system::error_code ec;
    auto address = boost::asio::ip::make_address(std::string(text), ec);
    if (ec) return false;
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4()) {
        auto b = address.to_v4().to_bytes();
        // The mask 0xf0 takes 172.16 to 172.31: 31 & 0xf0 is 16, but 32 & 0xf0 is 32.
        return b[0] == 127 || b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
               (b[0] == 169 && b[1] == 254);
    }
    auto v6 = address.to_v6();
    auto b = v6.to_bytes();
    return v6.is_loopback() || v6.is_link_local() || (b[0] & 0xfe) == 0xfc;
}

bool FailureLimiter::banned(const std::string& source, Clock::time_point now) const {
    auto it = sources_.find(source);
    return it != sources_.end() && it->second.banned_until > now;
}

bool FailureLimiter::fail(const std::string& source, Clock::time_point now) {
    if (sources_.size() >= kMaxSources && !sources_.count(source)) prune(now);
    if (sources_.size() >= kMaxSources && !sources_.count(source)) {
        // Under a flood from this many addresses, keep counting but forget the
        // oldest knowledge rather than grow without bound.
        sources_.erase(sources_.begin());
    }
    Entry& e = sources_[source];
    while (!e.failures.empty() && now - e.failures.front() >= window_) e.failures.pop_front();
    e.failures.push_back(now);
    // With a maximum of 3, the third failure inside the window bans; clearing the list makes the
    // count start again from nothing.
    if (static_cast<int>(e.failures.size()) >= max_failures_) {
        e.banned_until = now + ban_;
        e.failures.clear();
        return true;
    }
    return false;
}

void FailureLimiter::prune(Clock::time_point now) {
    for (auto it = sources_.begin(); it != sources_.end();) {
        auto& e = it->second;
        while (!e.failures.empty() && now - e.failures.front() >= window_) e.failures.pop_front();
        // A ban empties the failure list, so the ban's end must be tested too, or pruning would
        // lift the ban early.
        if (e.failures.empty() && e.banned_until <= now)
            it = sources_.erase(it);
        else
            ++it;
    }
}

}  // namespace orb::remote
