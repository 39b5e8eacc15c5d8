#include "bridge/dispatcher.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace orb::bridge {
namespace {

struct Nothing {};
Nothing decode_nothing(const ArgReader&) { return {}; }

// A responder that keeps every answer it is given and throws on the first,
// as a front end's would when its window is gone while the answer is sent.
struct ThrowingResponder {
    std::vector<Answer>* answers;
    Responder make() const {
        auto* out = answers;
        return [out](Answer a) {
            out->push_back(std::move(a));
            if (out->size() == 1) throw std::runtime_error("window gone");
        };
    }
};

TEST(Dispatcher, AnAnswerIsHandedOverOnceEvenWhenTheResponderThrows) {
    boost::asio::io_context runtime;
    Dispatcher d(runtime.get_executor());
    d.add_sync("sync_ok", decode_nothing, [](Nothing) { return Answer::ok(1); });
    d.add_sync("sync_bad_args", [](const ArgReader& a) { return a.string("missing"); },
               [](std::string) { return Answer::ok(); });
    d.add_sync("sync_throws", decode_nothing, [](Nothing) -> Answer { throw std::runtime_error("boom"); });
    d.add_deferred("deferred_ok", decode_nothing, [](Nothing, Responder done) { done(Answer::ok(2)); });
    d.add_deferred("deferred_answers_then_throws", decode_nothing, [](Nothing, Responder done) {
        done(Answer::ok(3));
        throw std::runtime_error("after the answer");
    });

    // A sync command's responder throws back to the caller of `call`. A
    // deferred command may answer from anywhere, so what is thrown after its
    // answer ends in the dispatcher, the command's own or the responder's.
    struct Case {
        const char* command;
        bool responder_throws;
        bool call_throws;
    };
    for (const Case c : {Case{"sync_ok", true, true}, Case{"sync_bad_args", true, true}, Case{"sync_throws", true, true},
                         Case{"nope", true, true}, Case{"deferred_ok", true, false},
                         Case{"deferred_answers_then_throws", false, false},
                         Case{"deferred_answers_then_throws", true, false}}) {
        std::vector<Answer> answers;
        Responder done = ThrowingResponder{&answers}.make();
        if (!c.responder_throws) done = [&answers](Answer a) { answers.push_back(std::move(a)); };
        if (c.call_throws) {
            EXPECT_THROW(d.call(c.command, Json::object(), done), std::runtime_error) << c.command;
        } else {
            EXPECT_NO_THROW(d.call(c.command, Json::object(), done)) << c.command;
        }
        ASSERT_EQ(answers.size(), 1u) << c.command;
        if (std::string(c.command).starts_with("deferred")) EXPECT_FALSE(answers[0].failed()) << c.command;
    }
}

TEST(Dispatcher, AnAsyncResponderThatThrowsDoesNotEndTheRuntime) {
    boost::asio::io_context runtime;
    Dispatcher d(runtime.get_executor());
    d.add_async("async_ok", decode_nothing, [](Nothing) -> boost::asio::awaitable<Answer> { co_return Answer::ok(4); });
    std::vector<Answer> first;
    std::vector<Answer> second;
    d.call("async_ok", Json::object(), ThrowingResponder{&first}.make());
    d.call("async_ok", Json::object(), [&second](Answer a) { second.push_back(std::move(a)); });
    EXPECT_NO_THROW(runtime.run());
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].value(), 4);
}

}  // namespace
}  // namespace orb::bridge
