/*
 * Checks the query and cookie lookups against tables of texts, and same_secret with single
 * differing bytes at either end. A missing value and an empty one both compare equal to "", so the
 * tables cannot tell them apart.
 */
#include "net/http_text.h"

#include <string>

#include <gtest/gtest.h>

namespace orb::net {
namespace {

TEST(HttpText, QueryAndCookieValues) {
    struct Case {
        const char* text;
        const char* key;
        const char* expected;
    };
    // The odd rows fix the edges: "&&" makes an empty pair that is stepped over, "abc=def" is
    // split at its first '=' only, and "tokens" must not pass for "token".
    const Case queries[] = {
        {"/ws?role=host&instanceId=A1", "instanceId", "A1"},
        {"/ws?role=host&instanceId=A1", "role", "host"},
        {"/ws?role=host&instanceId=A1", "token", ""},
        {"/ws?instanceId", "instanceId", ""},
        {"/ws?instanceId=&role=x", "instanceId", ""},
        {"/ws", "role", ""},
        {"/ws?a=1&&b=2", "b", "2"},
        {"/ws?token=abc=def", "token", "abc=def"},
        {"/ws?tokens=1&token=2", "token", "2"},
    };
    for (const auto& c : queries) EXPECT_EQ(query_value(c.text, c.key), c.expected) << c.text << " " << c.key;

    const Case cookies[] = {
        {"orb=abc", "orb", "abc"},
        {"a=1; orb=abc; b=2", "orb", "abc"},
        {"a=1;orb=abc", "orb", "abc"},
        {"orbx=1; xorb=2", "orb", ""},
        {"", "orb", ""},
    };
    for (const auto& c : cookies) EXPECT_EQ(cookie_value(c.text, c.key), c.expected) << c.text;
}

TEST(HttpText, SecretsAreEqualOnlyWhenEveryByteIs) {
    const std::string token(48, 'a');
    EXPECT_TRUE(same_secret(token, std::string(48, 'a')));
    EXPECT_FALSE(same_secret(token, std::string(47, 'a')));
    EXPECT_FALSE(same_secret(token, std::string(47, 'a') + 'b'));
    EXPECT_FALSE(same_secret(token, 'b' + std::string(47, 'a')));
    EXPECT_FALSE(same_secret(token, ""));
    EXPECT_TRUE(same_secret("", ""));
    // The length 3 is given because a string built from the bare literal would end at the zero
    // byte.
    const std::string with_zero("a\0b", 3), other_zero("a\0c", 3);
    EXPECT_FALSE(same_secret(with_zero, other_zero)) << "a zero byte does not end the comparison";
}

}  // namespace
}  // namespace orb::net
