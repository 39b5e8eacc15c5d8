// OSC 1.0 packet decoder: messages and bundles, every read bounds-checked.
#include <bit>
#include <cstring>

#include "osc_input/osc_input.h"

namespace orb::osc_input {

namespace {

constexpr char kBundleTag[8] = {'#', 'b', 'u', 'n', 'd', 'l', 'e', '\0'};
constexpr size_t kBundleHeader = 16;  // "#bundle\0" and the time tag

// A failed read: the reason travels up as an exception-free value.
struct Fail {
    DecodeError error;
};

// A cursor over borrowed bytes, which must outlive it. `pos_` never passes the end, so the
// subtractions from the size cannot wrap. A failed read may leave the cursor part-way, so
// decode_message gives up its Reader at the first failure.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    bool at_end() const { return pos_ == bytes_.size(); }

    std::variant<std::string, Fail> padded_string() {
        const size_t start = pos_;
        // With nothing left to search this finds no NUL either, so a string that is missing
        // altogether is reported as bad padding, not as truncated.
        const void* nul = std::memchr(bytes_.data() + start, 0, bytes_.size() - start);
        if (!nul) return Fail{DecodeError::bad_padding};
        const size_t len = static_cast<const uint8_t*>(nul) - bytes_.data() - start;
        // Rounds up with room for at least one NUL: length 3 takes 4 bytes, and length 4 takes 8.
        const size_t padded = (len + 4) & ~size_t(3);
        if (padded > bytes_.size() - start) return Fail{DecodeError::truncated};
        for (size_t i = start + len; i < start + padded; ++i)
            if (bytes_[i] != 0) return Fail{DecodeError::bad_padding};
        pos_ = start + padded;
        return std::string(reinterpret_cast<const char*>(bytes_.data() + start), len);
    }

    std::optional<uint32_t> u32() {
        if (bytes_.size() - pos_ < 4) return std::nullopt;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v = (v << 8) | bytes_[pos_ + i];
        pos_ += 4;
        return v;
    }

    // The high word comes first. If only four bytes remain, they are consumed before the failure
    // is returned.
    std::optional<uint64_t> u64() {
        auto hi = u32();
        if (!hi) return std::nullopt;
        auto lo = u32();
        if (!lo) return std::nullopt;
        return (uint64_t(*hi) << 32) | *lo;
    }

    // A blob: its size, then that many bytes padded to 4; answers the size.
    std::variant<uint32_t, Fail> blob() {
        auto size = u32();
        if (!size) return Fail{DecodeError::truncated};
        // Widening before the addition matters: with a 64-bit size_t, a claimed size of 0xFFFFFFFF
        // rounds up to 0x100000000 and fails the check below, where 32-bit arithmetic would wrap
        // to 0. Unlike a string, a blob has no terminator, so size 4 takes just 4 bytes.
        const size_t padded = (size_t(*size) + 3) & ~size_t(3);
        if (padded > bytes_.size() - pos_) return Fail{DecodeError::truncated};
        for (size_t i = pos_ + *size; i < pos_ + padded; ++i)
            if (bytes_[i] != 0) return Fail{DecodeError::bad_padding};
        pos_ += padded;
        return *size;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
};

// Appends one Arg on success and none on failure. The tags are handled in order, because each one
// decides how many bytes the Reader moves before the next.
std::optional<DecodeError> decode_arg(char tag, Reader& r, std::vector<Arg>& out) {
    using nlohmann::json;
    switch (tag) {
        case 'i': case 'c': case 'r': case 'm': {
            auto v = r.u32();
            if (!v) return DecodeError::truncated;
            const char* type = tag == 'i' ? "int" : tag == 'c' ? "char" : tag == 'r' ? "color" : "midi";
            // Only 'i' is signed: the bits 0xFFFFFFFF become -1 there and 4294967295 for the other
            // three tags.
            out.push_back({type, tag == 'i' ? json(std::bit_cast<int32_t>(*v)) : json(*v)});
            return std::nullopt;
        }
        case 'f': {
            auto v = r.u32();
            if (!v) return DecodeError::truncated;
            out.push_back({"float", json(double(std::bit_cast<float>(*v)))});
            return std::nullopt;
        }
        case 'h': case 'd': case 't': {
            auto v = r.u64();
            if (!v) return DecodeError::truncated;
            // The same eight bytes are read three ways: signed, as a double's bit pattern, or as
            // an unsigned time tag.
            if (tag == 'h') out.push_back({"int64", json(std::bit_cast<int64_t>(*v))});
            else if (tag == 'd') out.push_back({"double", json(std::bit_cast<double>(*v))});
            else out.push_back({"timetag", json(*v)});
            return std::nullopt;
        }
        case 's': case 'S': {
            auto v = r.padded_string();
            if (auto* f = std::get_if<Fail>(&v)) return f->error;
            out.push_back({tag == 's' ? "string" : "symbol", json(std::move(std::get<std::string>(v)))});
            return std::nullopt;
        }
        case 'b': {
            auto v = r.blob();
            if (auto* f = std::get_if<Fail>(&v)) return f->error;
            // The value is the blob's length; its bytes are checked for room and padding but not
            // kept.
            out.push_back({"blob", json(std::get<uint32_t>(v))});
            return std::nullopt;
        }
        // These four tags carry their whole meaning in the tag, so the Reader does not move.
        case 'T': out.push_back({"boolean", true}); return std::nullopt;
        case 'F': out.push_back({"boolean", false}); return std::nullopt;
        case 'N': out.push_back({"nil", nullptr}); return std::nullopt;
        case 'I': out.push_back({"impulse", nullptr}); return std::nullopt;
        default: return DecodeError::bad_type_tags;  // arrays included: no cue sends them
    }
}

std::optional<DecodeError> decode_message(std::span<const uint8_t> bytes, std::vector<Message>& out) {
    // `out` is shared by all nested bundles, so the limit holds for the whole packet and not for
    // each bundle. It is checked before any parsing.
    if (out.size() >= kMaxMessagesPerPacket) return DecodeError::too_many;
    Reader r(bytes);
    auto address = r.padded_string();
    if (auto* f = std::get_if<Fail>(&address)) return f->error;
    Message m;
    m.address = std::move(std::get<std::string>(address));
    if (m.address.empty() || m.address[0] != '/') return DecodeError::bad_address;
    // Very old senders leave the type tags out; such a message has no arguments.
    if (!r.at_end()) {
        auto tags = r.padded_string();
        // Bad padding here belongs to the tag string, so it is reported as bad type tags: "/ab"
        // followed by a comma, two NULs and an 'x' ends here. Other errors pass through unchanged.
        if (auto* f = std::get_if<Fail>(&tags)) return f->error == DecodeError::bad_padding ? DecodeError::bad_type_tags : f->error;
        const std::string& t = std::get<std::string>(tags);
        if (t.empty() || t[0] != ',') return DecodeError::bad_type_tags;
        // Index 0 is the comma, so a tag string of "," alone means no arguments.
        for (size_t i = 1; i < t.size(); ++i)
            if (auto e = decode_arg(t[i], r, m.args)) return e;
        if (!r.at_end()) return DecodeError::truncated;  // bytes beyond the arguments: lengths disagree
    }
    // Reached only when every argument decoded and the bytes were used up, so `out` does not
    // receive half a message.
    out.push_back(std::move(m));
    return std::nullopt;
}

// Decodes a message or a bundle, told apart by the first bytes, and calls itself for each bundle
// element. Messages land in `out` in packet order with the nesting flattened.
std::optional<DecodeError> decode_element(std::span<const uint8_t> bytes, size_t depth, std::vector<Message>& out) {
    if (bytes.empty()) return DecodeError::empty;
    if (bytes[0] == '/') return decode_message(bytes, out);
    if (bytes.size() < sizeof kBundleTag || std::memcmp(bytes.data(), kBundleTag, sizeof kBundleTag) != 0)
        return DecodeError::bad_address;
    // The outermost bundle has depth 0, so kMaxBundleDepth bundles may be nested. Messages
    // returned above, so they do not count, and the check bounds the recursion.
    if (depth >= kMaxBundleDepth) return DecodeError::too_deep;
    if (bytes.size() < kBundleHeader) return DecodeError::truncated;
    // Steps over the time tag, whose value is not used; a bundle with no elements skips the loop
    // and succeeds.
    size_t pos = kBundleHeader;
    while (pos < bytes.size()) {
        if (bytes.size() - pos < 4) return DecodeError::truncated;
        const uint32_t size = (uint32_t(bytes[pos]) << 24) | (uint32_t(bytes[pos + 1]) << 16) |
                              (uint32_t(bytes[pos + 2]) << 8) | bytes[pos + 3];
        pos += 4;
        if (size == 0 || size % 4 != 0) return DecodeError::bad_bundle;
        // Comparing with the bytes left avoids adding an unchecked size to `pos`, which could wrap
        // where size_t is 32 bits.
        if (size > bytes.size() - pos) return DecodeError::truncated;
        if (auto e = decode_element(bytes.subspan(pos, size), depth + 1, out)) return e;
        pos += size;
    }
    return std::nullopt;
}

}  // namespace

// The switch has no default, so a compiler can warn about an enumerator without a text; the last
// return covers values outside the enumeration.
const char* decode_error_text(DecodeError e) {
    switch (e) {
        case DecodeError::empty: return "empty packet";
        case DecodeError::truncated: return "truncated";
        case DecodeError::bad_padding: return "bad padding";
        case DecodeError::bad_address: return "bad address";
        case DecodeError::bad_type_tags: return "bad type tags";
        case DecodeError::bad_bundle: return "bad bundle element size";
        case DecodeError::too_deep: return "bundles nested too deep";
        case DecodeError::too_many: return "too many messages";
    }
    return "malformed";
}

// All or nothing: one bad element discards the messages decoded before it. Success may still be an
// empty list, as for a bundle without elements.
std::variant<std::vector<Message>, DecodeError> decode_packet(std::span<const uint8_t> bytes) {
    if (bytes.empty()) return DecodeError::empty;
    // A whole OSC packet is always a multiple of four bytes long.
    if (bytes.size() % 4 != 0) return DecodeError::truncated;
    std::vector<Message> out;
    if (auto e = decode_element(bytes, 0, out)) return *e;
    return out;
}

nlohmann::json to_json(const Message& message) {
    // Starting from an explicit array makes a message without arguments give [] rather than null.
    nlohmann::json args = nlohmann::json::array();
    for (const Arg& a : message.args) args.push_back({{"type", a.type}, {"value", a.value}});
    return {{"address", message.address}, {"args", std::move(args)}};
}

}  // namespace orb::osc_input
