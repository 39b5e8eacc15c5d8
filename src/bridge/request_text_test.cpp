// The shared JSON reader (common/json_text.h) and the bridge's texts around it.
#include "bridge/request_text.h"

#include <gtest/gtest.h>

#include "common/json_text.h"

namespace orb::bridge {
namespace {

TEST(RequestText, NestingDepthIgnoresBracketsInStrings) {
    struct Case {
        const char* text;
        int depth;
    } cases[] = {
        {"{}", 1},
        {R"({"a":[1,[2,{"b":3}]]})", 4},
        {R"({"s":"[[[[{{{{"})", 1},
        {R"({"s":"a\"[[["})", 1},
        {R"({"s":"a\\"})", 1},
        {R"(["a\\",[[]]])", 3},
        {"5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text;
}

// The default inner value keeps the object shapes valid: two levels give {"a":{"a":1}}, where an
// empty middle would not parse.
std::string nested(const std::string& open, const std::string& close, int depth, const std::string& inner = "1") {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

TEST(JsonText, RefusesNestingDeeperThanTheLimitInEveryShape) {
    struct Case {
        const char* what;
        std::string open, close;
    } shapes[] = {
        {"arrays", "[", "]"},
        {"objects", R"({"a":)", "}"},
        {"state-like", R"({"buttons":[)", "]}"},
    };
    for (const auto& s : shapes) {
        SCOPED_TRACE(s.what);
        // One repeat opens one bracket for the first two shapes and two for the third, so the
        // limit of 256 is met by 256 or 128 repeats, and one more gives 257 or 258.
        int per_level = json_text::nesting_depth(s.open);
        int levels = json_text::kMaxDepth / per_level;
        auto at_limit = json_text::read(nested(s.open, s.close, levels));
        EXPECT_TRUE(at_limit) << (at_limit ? "" : at_limit.error());
        auto one_more = json_text::read(nested(s.open, s.close, levels + 1));
        ASSERT_FALSE(one_more);
        EXPECT_EQ(one_more.error(), json_text::kTooDeepText);
        // What a stranger sent the coordinator: 200 KB, 100,000 levels.
        auto deep = json_text::read<nlohmann::ordered_json>(nested(s.open, s.close, 100000));
        // The depth scan is a loop with a counter, so it needs no stack per level and refuses this
        // text before the parser runs.
        ASSERT_FALSE(deep);
        EXPECT_EQ(deep.error(), json_text::kTooDeepText);
    }
}

TEST(JsonText, ReadsOrderedAndPlainAndRefusesBadText) {
    // With z before a, a reader that sorted its keys, as plain nlohmann::json does, would fail the
    // comparison below.
    auto ordered = json_text::read<nlohmann::ordered_json>(R"({"z":1,"a":{"y":[2],"b":null}})");
    ASSERT_TRUE(ordered);
    EXPECT_EQ(ordered->dump(), R"({"z":1,"a":{"y":[2],"b":null}})");
    auto plain = json_text::read(R"({"s":"[[[{{{"})");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain.value()["s"], "[[[{{{");
    // The raw string hands the parser a backslash and an x, an escape JSON does not have. In
    // "]]]][[[[" the count falls to -4 and climbs back to 0, so the depth check passes and the
    // parser refuses it.
    for (const char* bad : {"", "{", R"({"cmd":})", "\xff\xfe", R"({"s":"\xc3"})", "]]]][[[[", "{}}"}) {
        auto r = json_text::read(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_EQ(r.error(), json_text::kNotJsonText) << bad;
    }
}

TEST(RequestText, RefusesDeepNestingAndBadTextWithoutThrowing) {
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    auto too_deep = parse_request_text(deep);
    ASSERT_FALSE(too_deep);
    // The 256 is spelled out here and in kTooDeepText, so a change to kMaxDepth must touch both.
    EXPECT_EQ(too_deep.error(), "Malformed request: nested deeper than 256 levels.");

    std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_request_text(ok));

    for (const char* bad : {"", "{", R"({"cmd":})", "\xff\xfe", R"({"s":"\xc3"})"}) {
        auto refused = parse_request_text(bad);
        ASSERT_FALSE(refused) << bad;
        EXPECT_EQ(refused.error(), "Malformed request: not valid JSON.");
    }
}

}  // namespace
}  // namespace orb::bridge
