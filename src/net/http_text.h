// The small pieces of HTTP text that browser mode and the coordinator both
// read: a query string's values, a cookie's value, and a comparison of secrets
// (access tokens, hashed pairing secrets) that takes the same time wherever
// they differ.
#pragma once

#include <string_view>

namespace orb::net {

// The value of `key` in the query string of a request target
// ("/ws?role=host&instanceId=A" -> "A" for "instanceId"); "" when it is not
// there. Values are taken as they stand: tokens and ids need no
// percent-decoding.
std::string_view query_value(std::string_view target, std::string_view key);

// The value of cookie `name` in a Cookie header's text; "" when it is not there.
std::string_view cookie_value(std::string_view cookies, std::string_view name);

// Whether two secrets are equal, in a time that depends only on their length
// (libsodium's comparison). Secrets of different lengths differ.
bool same_secret(std::string_view a, std::string_view b);

}  // namespace orb::net
