// What a command hands back to its caller: a JSON value, or its own error text.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orb::bridge {

using Json = nlohmann::json;

class Answer {
public:
    Answer() : Answer(nullptr, {}, false) {}
    static Answer ok(Json value = nullptr) { return Answer(std::move(value), {}, false); }
    static Answer fail(std::string text) { return Answer(nullptr, std::move(text), true); }

    bool failed() const { return failed_; }
    const Json& value() const { return value_; }
    const std::string& error() const { return error_; }

private:
    Answer(Json value, std::string error, bool failed)
        : value_(std::move(value)), error_(std::move(error)), failed_(failed) {}

    Json value_;
    std::string error_;
    bool failed_;
};

}  // namespace orb::bridge
