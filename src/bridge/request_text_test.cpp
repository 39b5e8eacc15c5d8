#include "bridge/request_text.h"

#include <gtest/gtest.h>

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
        {"5", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(json_nesting_depth(c.text), c.depth) << c.text;
}

TEST(RequestText, RefusesDeepNestingAndBadTextWithoutThrowing) {
    std::string error;
    std::string deep = std::string(100000, '[') + std::string(100000, ']');
    EXPECT_FALSE(parse_request_text(deep, error));
    EXPECT_NE(error.find("nested deeper"), std::string::npos);

    std::string ok = std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']');
    EXPECT_TRUE(parse_request_text(ok, error));

    for (const char* bad : {"", "{", R"({"cmd":})", "\xff\xfe", R"({"s":"\xc3"})"}) {
        EXPECT_FALSE(parse_request_text(bad, error)) << bad;
    }
}

}  // namespace
}  // namespace orb::bridge
