// The shell facilities through the dispatcher: the core's own in every front
// end, the window facilities' argument checks, and the clear error a front
// end without windows gives for them.
#include <utility>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <future>
#include <optional>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/app_version.h"
#include "app/core.h"
#include "app/update_service.h"

namespace orb::app {
namespace {

using bridge::Answer;
using bridge::ArgReader;
using bridge::Json;

// Sends requests through one real Core. What a test stores or registers there stays for the tests
// after it, so a test should set up the values it reads.
class FacilitiesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The UI store and recovery files live in the data folder: a private one.
        static std::string dir = (std::filesystem::temp_directory_path() / "orb-facilities-XXXXXX").string();
        // mkdtemp overwrites the X's in place, so from here on the string holds the name of the
        // folder that was created.
        ASSERT_NE(mkdtemp(dir.data()), nullptr);
        // This has to come before setup(), which opens the UI store and the recovery files in the
        // data folder.
        setenv("XDG_DATA_HOME", dir.c_str(), 1);
        // One core for the suite, never destroyed: the logger keeps the first
        // core's event channel for the rest of the process.
        if (!shared_core) {
            CoreOptions options;
            // One thread is enough, because call() blocks the test's thread and leaves the
            // runtime's free to finish deferred requests.
            options.runtime_threads = 1;
            shared_core = new Core(std::move(options));
            // Without setup() the store, the recovery files and the updater stay null, and their
            // facilities answer only that they are not ready.
            shared_core->setup();
        }
    }

    // Waits for the answer, so synchronous and deferred facilities are tested alike: a deferred
    // one may answer from the runtime's thread. The callback can hold the promise by reference
    // because get() does not return before it is set. A request that is never answered would hang
    // the test here.
    Answer call(const std::string& name, const std::string& args_json, Core& core) {
        std::promise<Answer> answer;
        core.call(name, Json::parse(args_json), [&](Answer a) { answer.set_value(std::move(a)); });
        return answer.get_future().get();
    }
    Answer call(const std::string& name, const std::string& args_json) { return call(name, args_json, *shared_core); }

    static inline Core* shared_core = nullptr;
};

// docs/bridge-protocol.md is where a page's author looks a request up: every
// facility the core or a front end answers has its row there.
TEST_F(FacilitiesTest, EveryFacilityIsDocumented) {
    std::ifstream in(std::string(ORB_DOCS_DIR) + "/bridge-protocol.md");
    std::stringstream doc;
    doc << in.rdbuf();
    std::vector<std::string> names(facility::kWindowFacilities.begin(), facility::kWindowFacilities.end());
    // The dispatcher also lists the core's commands. Searching backwards from position 0 can match
    // only at the start, so this keeps just the names that begin with "shell:".
    for (auto& name : shared_core->dispatcher().names())
        if (name.rfind(facility::kPrefix, 0) == 0) names.push_back(name);
    // The list began with the window facilities alone, so it must have grown. Otherwise the loop
    // below would pass without checking one facility of the core.
    ASSERT_GT(names.size(), facility::kWindowFacilities.size());
    // The bar and the backticks ask for a table cell, so a mention in running text does not count.
    // The closing backtick keeps a longer name from standing in for a shorter one.
    for (auto& name : names) EXPECT_NE(doc.str().find("| `" + name + "`"), std::string::npos) << name;
    // Installing needs a check in the same process first, which call mode never is.
    EXPECT_NE(doc.str().find(kNothingOfferedText), std::string::npos);
    // In declaration order this comes before the test whose rows send "shell:update_check", so no
    // check has offered anything yet.
    Answer install = call("shell:update_install", "{}");
    ASSERT_TRUE(install.failed());
    EXPECT_EQ(install.error(), kNothingOfferedText);
}

// One request and what its decoding must do. For a nested value the bad key is the whole path as
// the error quotes it, such as filters[0].extensions[1].
struct FacilityCase {
    const char* name;
    const char* args;
    const char* bad_key;  // null: decoding must pass
};

// The facilities the core answers itself, in every front end.
const FacilityCase kCoreCases[] = {
    {"shell:version", "{}", nullptr},
    {"shell:host_name", "{}", nullptr},
    {"shell:store_load", "{}", nullptr},
    {"shell:store_set", R"({"key":"k","value":"v"})", nullptr},
    {"shell:store_set", R"({"key":"k","value":null})", nullptr},
    {"shell:store_set", R"({"value":"v"})", "key"},
    {"shell:store_set", R"({"key":5})", "key"},
    {"shell:store_set", R"({"key":"k","value":5})", "value"},
    {"shell:broadcast", R"({"name":"orbelune:x","detail":{"a":1}})", nullptr},
    {"shell:broadcast", R"({"detail":1})", "name"},
    {"shell:broadcast", R"({"name":["orbelune:x"]})", "name"},
    {"shell:recovery_write", R"({"token":"t"})", "contents"},
    {"shell:recovery_write", R"({"token":1,"contents":"x"})", "token"},
    {"shell:recovery_remove", R"({})", "token"},
    {"shell:recovery_list", "{}", nullptr},
    {"shell:update_check", "{}", nullptr},
};

// Judges decoding only. A row without a bad key may still fail for a reason of the handler's own,
// as an update check can, so long as the error is not an argument error.
void expect_case(const FacilityCase& c, const Answer& a) {
    SCOPED_TRACE(std::string(c.name) + " " + c.args);
    std::string error = a.failed() ? a.error() : "";
    bool is_arg_error = error.rfind("Invalid argument", 0) == 0;
    if (c.bad_key) {
        EXPECT_TRUE(is_arg_error) << error;
        // The quotes are part of the match: 'filters[0]' is not found in an error about
        // 'filters[0].name', so the path has to be exact.
        EXPECT_NE(error.find(std::string("'") + c.bad_key + "'"), std::string::npos) << error;
        EXPECT_NE(error.find(std::string("'") + c.name + "'"), std::string::npos) << error;
    } else {
        EXPECT_FALSE(is_arg_error) << error;
    }
}

TEST_F(FacilitiesTest, TheCoresFacilitiesDecodeLikeCommands) {
    for (const auto& c : kCoreCases) expect_case(c, call(c.name, c.args));
    // An array in place of the arguments object is refused even where no arguments are taken. For
    // "shell:restart" the refusal must come before the handler, which would replace the test
    // process.
    for (const char* name : {"shell:version", "shell:store_load", "shell:restart"})
        EXPECT_EQ(call(name, "[]").error().rfind("Invalid argument '(arguments)'", 0), 0u) << name;
}

TEST_F(FacilitiesTest, CoreFacilitiesAnswerTheirValues) {
    EXPECT_EQ(call("shell:version", "{}").value(), kVersion);
    // Sets the key itself, because the rows of the test above write to the same store and leave
    // "k" in another state.
    EXPECT_FALSE(call("shell:store_set", R"({"key":"k","value":"v"})").failed());
    EXPECT_EQ(call("shell:store_load", "{}").value()["k"], "v");
    // This name decodes well, being a string, but lacks the "orbelune:" prefix. The core's handler
    // therefore refuses it before it emits anything, and the error is not an argument error.
    Answer refused = call("shell:broadcast", R"({"name":"log_message"})");
    EXPECT_EQ(refused.error(), "Not a UI broadcast name: log_message");
}

// The desktop registers these with the same decoders; the rows are what a
// page can get wrong, and each error names the key.
const FacilityCase kWindowCases[] = {
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":640,"height":360,"center":true})", nullptr},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":640.5,"height":360})", nullptr},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":1e300,"height":360})", "width"},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":640,"height":-1})", "height"},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":640,"height":0})", "height"},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":"640","height":360})", "width"},
    {"shell:window_create", R"({"url":"/","title":"t","width":640,"height":360})", "label"},
    {"shell:window_create", R"({"label":"w","url":"/","width":640,"height":360})", "title"},
    {"shell:window_create", R"({"label":"w","url":"/","title":"t","width":640,"height":360,"center":1})", "center"},
    {"shell:open_dialog", R"({})", nullptr},
    {"shell:open_dialog", R"({"title":"Open","multiple":true,"filters":[{"name":"Audio","extensions":["wav","mp3"]}]})",
     nullptr},
    {"shell:open_dialog", R"({"filters":"wav"})", "filters"},
    {"shell:open_dialog", R"({"filters":[{"name":"Audio","extensions":"wav"}]})", "filters[0].extensions"},
    {"shell:open_dialog", R"({"filters":[{"name":"Audio","extensions":["wav",3]}]})", "filters[0].extensions[1]"},
    {"shell:open_dialog", R"({"filters":[{"name":7,"extensions":["wav"]}]})", "filters[0].name"},
    {"shell:open_dialog", R"({"filters":[5]})", "filters[0]"},
    {"shell:open_dialog", R"({"filters":[{"extensions":[""]}]})", "filters[0].extensions"},
    {"shell:open_dialog", R"({"multiple":"yes"})", "multiple"},
    {"shell:save_dialog", R"({"defaultPath":"/tmp/show.orb"})", nullptr},
    {"shell:save_dialog", R"({"defaultPath":1})", "defaultPath"},
    {"shell:confirm", R"({"message":"Sure?","kind":"warning"})", nullptr},
    {"shell:confirm", R"({"title":"Sure?"})", "message"},
    {"shell:confirm", R"({"message":"Sure?","okLabel":false})", "okLabel"},
    {"shell:edit_menu", R"({"undo":"Undo","redo":"Redo","canUndo":true,"canRedo":false,"textField":false})", nullptr},
    {"shell:edit_menu", R"({"undo":"Undo","redo":"Redo","canUndo":true,"canRedo":false})", "textField"},
    {"shell:window_exists", R"({"label":"w"})", nullptr},
    {"shell:window_close", R"({})", "label"},
    {"shell:window_focus", R"({"label":null})", "label"},
    {"shell:open_link", R"({"url":42})", "url"},
};

// A dispatcher with the window facilities' real decoders and runs that only
// count, so a row that is refused is seen to create nothing.
TEST(WindowFacilities, ArgumentErrorsNameTheKeyAndTheFacilityBeforeAnythingRuns) {
    // Nobody runs this context, so the answer to each call has to arrive before d.call returns.
    boost::asio::io_context runtime;
    bridge::Dispatcher d(runtime.get_executor());
    int runs = 0;
    // The generic parameter lets one counter stand in for every handler, whatever struct its
    // decoder returns.
    auto count = [&runs](auto) {
        ++runs;
        return Answer::ok();
    };
    d.add_sync(facility::kWindowCreate, facility::decode_window_create, count);
    d.add_sync(facility::kOpenDialog, facility::decode_open_dialog, count);
    d.add_sync(facility::kSaveDialog, facility::decode_save_dialog, count);
    d.add_sync(facility::kConfirm, facility::decode_confirm, count);
    d.add_sync(facility::kEditMenu, facility::decode_edit_menu, count);
    d.add_sync(facility::kWindowExists, facility::decode_window_label, count);
    d.add_sync(facility::kWindowClose, facility::decode_window_label, count);
    d.add_sync(facility::kWindowFocus, facility::decode_window_label, count);
    d.add_sync(facility::kOpenLink, facility::decode_link, count);
    // Fails when a name is added to kWindowFacilities without being registered above.
    for (const char* name : facility::kWindowFacilities) EXPECT_TRUE(d.has(name)) << name;
    for (const auto& c : kWindowCases) {
        // Taken anew for each row, so that a row is judged by its own effect: a refused one adds 0
        // runs, an accepted one exactly 1.
        int before = runs;
        std::optional<Answer> answer;
        d.call(c.name, Json::parse(c.args), [&](Answer a) { answer = std::move(a); });
        // Stops the test if no answer came, since the next line dereferences it.
        ASSERT_TRUE(answer);
        expect_case(c, *answer);
        EXPECT_EQ(runs, before + (c.bad_key ? 0 : 1)) << c.name << " " << c.args;
    }
}

// Calls the decoders directly, without a dispatcher to turn an ArgError into an answer, so the
// exception itself can be examined.
TEST(WindowFacilities, BoundsHoldAtTheirEdges) {
    // The width is a double so that fractions and values just past the limit can be tried; the
    // other arguments are valid and cannot cause the error.
    auto window = [](double width) {
        return facility::decode_window_create(ArgReader(
            Json{{"label", "w"}, {"url", "/"}, {"title", "t"}, {"width", width}, {"height", 100}}));
    };
    EXPECT_EQ(window(1).width, 1);
    EXPECT_EQ(window(facility::kMaxWindowSize).width, static_cast<int>(facility::kMaxWindowSize));
    EXPECT_THROW(window(facility::kMaxWindowSize + 1), bridge::ArgError);
    // Cut to an int this would be 0, so it shows that the lower bound is applied before the
    // conversion.
    EXPECT_THROW(window(0.5), bridge::ArgError);
    // One byte over the limit, 129 where 128 are allowed, with everything else valid.
    Json too_long = {{"label", std::string(facility::kMaxLabelBytes + 1, 'x')}, {"url", "/"}, {"title", "t"},
                     {"width", 1}, {"height", 1}};
    EXPECT_THROW(facility::decode_window_create(ArgReader(too_long)), bridge::ArgError);
    Json long_menu = {{"undo", std::string(facility::kMaxMenuText + 1, 'x')}, {"redo", "r"}, {"canUndo", true},
                      {"canRedo", true}, {"textField", false}};
    // EXPECT_THROW would not show which key was refused. Both menu texts go through the same
    // helper, so only the key tells them apart.
    try {
        facility::decode_edit_menu(ArgReader(long_menu));
        ADD_FAILURE() << "a long menu text passed";
    } catch (const bridge::ArgError& e) {
        EXPECT_EQ(e.key(), "undo");
    }
    // The decoder reads "undo" first and stops at the first error, so that text must be valid
    // again before "redo" can be the one refused.
    long_menu["undo"] = "u";
    long_menu["redo"] = std::string(facility::kMaxMenuText + 1, 'x');
    try {
        facility::decode_edit_menu(ArgReader(long_menu));
        ADD_FAILURE() << "a long menu text passed";
    } catch (const bridge::ArgError& e) {
        EXPECT_EQ(e.key(), "redo");
    }
    // A filter without a name is accepted and gets the default one.
    auto filters = facility::decode_open_dialog(ArgReader(Json::parse(R"({"filters":[{"extensions":["orb"]}]})")));
    ASSERT_EQ(filters.filters.size(), 1u);
    EXPECT_EQ(filters.filters[0].name, "Files");
}

// The built-in remote coordinator: one at a time, its addresses answered, and
// gone once stopped.
TEST_F(FacilitiesTest, BuiltInRemoteCoordinatorStartsAndStops) {
    auto started = call("shell:remote_coordinator_start", "{}");
    ASSERT_FALSE(started.failed()) << started.error();
    const auto& v = started.value();
    std::string ws = v.at("wsBase"), web = v.at("httpBase");
    EXPECT_EQ(ws.rfind("ws://127.0.0.1:", 0), 0u) << ws;
    // The last colon is the one before the port, not the one in the scheme, so this compares the
    // ports: both addresses must be served on the same one.
    EXPECT_EQ(web.substr(web.rfind(':')), ws.substr(ws.rfind(':')));
    ASSERT_TRUE(v.at("pageBases").is_array());
    ASSERT_FALSE(v.at("pageBases").empty());
    // Starting while it already runs must succeed and give the address of the running coordinator,
    // not open a second one.
    auto again = call("shell:remote_coordinator_start", "{}");
    EXPECT_EQ(again.value().at("wsBase"), v.at("wsBase"));

    int port = std::stoi(web.substr(web.rfind(':') + 1));
    // Makes a new socket for each try, so the result tells whether something listens on the port
    // at that moment. Port and address are converted to network byte order, as sockaddr_in
    // requires.
    auto connects = [port] {
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(fd);
        return ok;
    };
    EXPECT_TRUE(connects());
    EXPECT_FALSE(call("shell:remote_coordinator_stop", "{}").failed());
    // The connection must fail as soon as the stop is answered, so the listening socket has to be
    // closed before that answer is given.
    EXPECT_FALSE(connects());
    EXPECT_FALSE(call("shell:remote_coordinator_stop", "{}").failed());  // stopping twice is harmless
}

// This changes the shared core for the rest of the process, so it stands last: a later test would
// find the window facilities answered with this reason.
TEST_F(FacilitiesTest, AFrontEndWithoutWindowsAnswersTheirFacilitiesWithItsReason) {
    shared_core->lacks_window_facilities("is answered by the page in browser mode.");
    for (const char* name : facility::kWindowFacilities) {
        // The window decoder would refuse this width. Getting the front end's reason instead shows
        // that the arguments are not checked for a facility it lacks.
        Answer a = call(name, R"({"width":1e300})");
        EXPECT_EQ(a.error(), std::string("The shell request '") + name + "' is answered by the page in browser mode.");
    }
    // The "shell:" prefix alone earns no special answer: a name that was neither registered nor
    // declared lacking is reported like any unknown command.
    EXPECT_EQ(call("shell:no_such_thing", "{}").error(), "Unknown command: shell:no_such_thing");
}

}  // namespace
}  // namespace orb::app
