// A value or the text of what went wrong: what every service hands back when
// it can fail. The bridge turns one into a page's answer in one place
// (bridge::answer_of); everything below the bridge only makes and reads them.
//
//   Result<Device> open(...);           return Device{...};  return fail("Busy");
//   Result<void> write(...);            return {};           return fail(text);
//
// A failure is made with orb::fail(text) and converts to a Result of any type.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace orb {

// The error half of a Result, before it knows which value type it stands in for.
struct Failure {
    std::string text;
};

inline Failure fail(std::string text) { return Failure{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure.text)) {}
    // Anything a T can be made from, such as a derived pointer for a base one.
    template <class U>
        requires(std::is_constructible_v<T, U &&> && !std::is_same_v<std::decay_t<U>, T> &&
                 !std::is_same_v<std::decay_t<U>, Failure> && !std::is_same_v<std::decay_t<U>, Result>)
    Result(U&& value) : state_(std::in_place_index<0>, std::forward<U>(value)) {}

    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }

    // Only when ok().
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    // Only when !ok().
    const std::string& error() const { return std::get<1>(state_); }

private:
    std::variant<T, std::string> state_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : error_(std::move(failure.text)) {}

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    // Only when !ok().
    const std::string& error() const { return *error_; }

private:
    std::optional<std::string> error_;
};

}  // namespace orb
