// The one place where a service's orb::Result becomes a command's answer:
// its value as JSON (null for Result<void>), or its error text unchanged.
#pragma once

#include <type_traits>
#include <utility>

#include "bridge/answer.h"
#include "common/result.h"

namespace orb::bridge {

template <class T>
Answer answer_of(Result<T> result) {
    if (!result) return Answer::fail(result.error());
    if constexpr (std::is_void_v<T>)
        return Answer::ok();
    else
        return Answer::ok(std::move(result).value());
}

}  // namespace orb::bridge
