/*
 * Runs the decoder on packets from two sources: the project's own OSC encoder, which shows that
 * sender and decoder agree, and bytes laid out by hand for kinds and faults that the encoder calls
 * here do not produce. Small helpers join byte runs into messages and bundles. Accepted packets go
 * through one helper that reports the decoder's error text, while refused ones are matched against
 * the exact error.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "osc_input/osc_input.h"
#include "osc_sender/osc_sender.h"

namespace orb::osc_input {
namespace {

using Bytes = std::vector<uint8_t>;

// A literal converted directly to string_view ends at its first NUL, so callers with NULs inside
// pass the length themselves.
Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes be32(uint32_t v) { return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)}; }
Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
// A message as our own sender encodes it.
Bytes message(const std::string& address, std::vector<osc::OscValue> values = {}) {
    return osc::encode_message(address, values);
}
// Writes the tag, an eight-byte time tag of value 1, then each element behind its size. Without
// elements it is the bare 16-byte header, which the cases below extend with damaged elements.
Bytes bundle(std::initializer_list<Bytes> elements) {
    Bytes out = cat({text(std::string_view("#bundle\0", 8)), be32(0), be32(1)});
    for (auto& e : elements) out = cat({out, be32(uint32_t(e.size())), e});
    return out;
}
// `depth` counts the bundles around the message, so 0 gives the message alone.
Bytes nested(size_t depth) {
    Bytes inner = message("/deep");
    for (size_t i = 0; i < depth; ++i) inner = bundle({inner});
    return inner;
}

// Returns an empty list after a failed expectation, so callers that index the result assert its
// size first.
std::vector<Message> decode_ok(const Bytes& b) {
    auto r = decode_packet(b);
    EXPECT_TRUE(std::holds_alternative<std::vector<Message>>(r))
        << (std::holds_alternative<DecodeError>(r) ? decode_error_text(std::get<DecodeError>(r)) : "");
    return std::holds_alternative<std::vector<Message>>(r) ? std::get<std::vector<Message>>(r) : std::vector<Message>{};
}

TEST(OscDecode, ReadsWhatOurSenderWrites) {
    // 2.5 has an exact binary form, so widening the float to double leaves the printed number
    // unchanged.
    auto m = decode_ok(message("/lx/go", {int32_t(-7), 2.5f, std::string("abcd"), true, false}));
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].address, "/lx/go");
    EXPECT_EQ(to_json(m[0]).dump(),
              R"({"address":"/lx/go","args":[{"type":"int","value":-7},{"type":"float","value":2.5},)"
              R"({"type":"string","value":"abcd"},{"type":"boolean","value":true},{"type":"boolean","value":false}]})");
}

TEST(OscDecode, OtherKindsAndOldSendersWithoutTypeTags) {
    Bytes b = cat({text(std::string_view("/x\0\0,hdbNI\0\0", 12)), be32(0xFFFFFFFF), be32(0xFFFFFFFE),
                   be32(0x3FF00000), be32(0), be32(3), text(std::string_view("ab\0\0", 4))});
    auto m = decode_ok(b);
    ASSERT_EQ(m.size(), 1u);
    ASSERT_EQ(m[0].args.size(), 5u);
    EXPECT_EQ(m[0].args[0].value, -2);
    EXPECT_EQ(m[0].args[1].value, 1.0);
    EXPECT_EQ(m[0].args[2].type, "blob");
    EXPECT_EQ(m[0].args[2].value, 3);
    EXPECT_EQ(m[0].args[3].type, "nil");
    EXPECT_EQ(m[0].args[4].type, "impulse");
    auto bare = decode_ok(text(std::string_view("/go\0", 4)));
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_TRUE(bare[0].args.empty());
}

TEST(OscDecode, BundlesFlattenInOrderAndNestToTheLimit) {
    auto m = decode_ok(bundle({message("/a"), bundle({message("/b", {int32_t(1)}), message("/c")}), message("/d")}));
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].address + m[1].address + m[2].address + m[3].address, "/a/b/c/d");
    // Exactly the limit must pass; the refusal table tries one bundle more.
    EXPECT_EQ(decode_ok(nested(kMaxBundleDepth)).size(), 1u);
    EXPECT_TRUE(decode_ok(bundle({})).empty());
}

TEST(OscDecode, RefusesBadPackets) {
    // Twelve bytes: four each for the address, the tags and the integer. Dropping one byte breaks
    // the multiple of four, while dropping four removes the whole argument.
    const Bytes good = message("/go", {int32_t(1)});
    Bytes many;
    {
        // One message over the limit. The bundle is assembled by hand because bundle() takes an
        // initializer list, which cannot be built from a count.
        std::vector<Bytes> parts(kMaxMessagesPerPacket + 1, message("/m"));
        many = cat({text(std::string_view("#bundle\0", 8)), be32(0), be32(1)});
        for (auto& p : parts) many = cat({many, be32(uint32_t(p.size())), p});
    }
    struct Case {
        const char* name;
        Bytes bytes;
        DecodeError error;
    };
    // Apart from the first two, each packet is a multiple of four bytes long, so it gets past the
    // check in decode_packet and reaches the rule it is named for. The string that runs off
    // expects bad padding rather than truncated, because the search for its NUL fails first.
    const std::vector<Case> cases = {
        {"empty", {}, DecodeError::empty},
        {"not a multiple of four", Bytes(good.begin(), good.end() - 1), DecodeError::truncated},
        {"argument cut off", Bytes(good.begin(), good.end() - 4), DecodeError::truncated},
        {"address without NUL", text("/abc"), DecodeError::bad_padding},
        {"pad byte not NUL", text(std::string_view("/ab\0,\0\0x", 8)), DecodeError::bad_type_tags},
        {"address pad not NUL", text(std::string_view("/a\0x", 4)), DecodeError::bad_padding},
        {"address without slash", message("go"), DecodeError::bad_address},
        {"type tags without comma", text(std::string_view("/a\0\0i\0\0\0\0\0\0\1", 12)), DecodeError::bad_type_tags},
        {"unknown type tag", text(std::string_view("/a\0\0,q\0\0", 8)), DecodeError::bad_type_tags},
        {"array tag", text(std::string_view("/a\0\0,[]\0", 8)), DecodeError::bad_type_tags},
        {"string argument runs off", text(std::string_view("/a\0\0,s\0\0abcd", 12)), DecodeError::bad_padding},
        {"blob longer than packet", cat({text(std::string_view("/a\0\0,b\0\0", 8)), be32(1000)}), DecodeError::truncated},
        {"bytes after the arguments", cat({good, be32(0)}), DecodeError::truncated},
        {"bundle header only half", text(std::string_view("#bundle\0\0\0\0\0", 12)), DecodeError::truncated},
        {"bundle element size too big", cat({bundle({}), be32(64), message("/a")}), DecodeError::truncated},
        {"bundle element size zero", cat({bundle({}), be32(0)}), DecodeError::bad_bundle},
        {"bundle element size odd", cat({bundle({}), be32(6), message("/abc")}), DecodeError::bad_bundle},
        {"bundle nested too deep", nested(kMaxBundleDepth + 1), DecodeError::too_deep},
        {"too many messages", many, DecodeError::too_many},
        {"neither message nor bundle", text("abcd"), DecodeError::bad_address},
        {"a bad message inside a bundle", bundle({message("/ok"), message("bad")}), DecodeError::bad_address},
    };
    for (const auto& c : cases) {
        auto r = decode_packet(c.bytes);
        // Must be an assertion: std::get on the wrong alternative would throw and end the test
        // before the remaining cases.
        ASSERT_TRUE(std::holds_alternative<DecodeError>(r)) << c.name;
        EXPECT_EQ(std::get<DecodeError>(r), c.error)
            << c.name << ": " << decode_error_text(std::get<DecodeError>(r));
    }
}

// A cut-off packet is refused, or (cut at an element's end) yields only the
// messages it holds whole; it never yields a message the sender did not send.
TEST(OscDecode, EveryPrefixOfAGoodPacketIsRefusedOrWhole) {
    const Bytes first = message("/a", {int32_t(1), std::string("hello"), 1.5f});
    const Bytes b = bundle({first, message("/b")});
    // Two cuts are accepted: 16 bytes is a bundle with no elements, and 48 bytes is the header, a
    // size word and the 28-byte first message. A cut anywhere else leaves a broken header, size or
    // element.
    for (size_t n = 0; n < b.size(); ++n) {
        auto r = decode_packet(Bytes(b.begin(), b.begin() + n));
        if (auto* m = std::get_if<std::vector<Message>>(&r)) {
            ASSERT_LE(m->size(), 1u) << n;
            if (!m->empty()) {
                // Compares with the first message decoded on its own, so a shortened argument
                // would be noticed as well as a wrong count.
                EXPECT_EQ(to_json(m->front()), to_json(decode_ok(first).front())) << n;
            }
        }
    }
}

}  // namespace
}  // namespace orb::osc_input
