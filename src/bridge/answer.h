// What a command hands back to its caller: a JSON value, or its own error text.
#pragma once

#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace orb::bridge {

using Json = nlohmann::json;
// Results keep the order in which their members were written (a Device is
// id, name, connected, type), so they are held as ordered JSON.
using AnswerJson = nlohmann::ordered_json;

class Answer {
public:
    Answer() : Answer(nullptr, {}, false) {}
    static Answer ok() { return Answer(nullptr, {}, false); }
    // Anything ordered JSON can be made from: values, JSON of either kind.
    template <class T>
    static Answer ok(T&& value) {
        return Answer(AnswerJson(std::forward<T>(value)), {}, false);
    }
    static Answer fail(std::string text) { return Answer(nullptr, std::move(text), true); }

    bool failed() const { return failed_; }
    const AnswerJson& value() const { return value_; }
    const std::string& error() const { return error_; }

    // The answer as the front ends send it to a page: {"ok": RESULT} or
    // {"err": TEXT}, after `id` when one is given (browser mode's request id).
    AnswerJson to_wire(const Json* id = nullptr) const {
        AnswerJson out = AnswerJson::object();
        if (id) out["id"] = AnswerJson(*id);
        if (failed_)
            out["err"] = error_;
        else
            out["ok"] = value_;
        return out;
    }

private:
    Answer(AnswerJson value, std::string error, bool failed)
        : value_(std::move(value)), error_(std::move(error)), failed_(failed) {}

    AnswerJson value_;
    std::string error_;
    bool failed_;
};

}  // namespace orb::bridge
