// The desktop module: its entry points, start-up, and the script bridge
// that carries each page's requests to the dispatcher and back.
#include <cstdio>

#include "app/app_config.h"
#include "bridge/request_text.h"
#include "shell/desktop.h"
#include "shell/desktop_internal.h"

namespace orb::shell::desktop {

using app::facility::WindowOptions;
using bridge::Answer;
using bridge::Json;
namespace facility = app::facility;

Window* Desktop::find(const std::string& label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

// The facilities that need windows. Each runs after its arguments were
// decoded and checked; the caller is the window the request came from.
void Desktop::register_facilities() {
    bridge::Dispatcher& d = core_.dispatcher();
    // The request's own window, or an error when it closed meanwhile.
    auto with_caller = [this](auto run) {
        return [this, run](auto request, const bridge::Caller& caller, bridge::Responder done) {
            Window* w = find(caller.window);
            if (!w) return done(Answer::fail("no window with label '" + caller.window + "'"));
            run(w, std::move(request), std::move(done));
        };
    };
    auto file_dialog = with_caller([this](Window* w, facility::FileDialogRequest r, bridge::Responder done) {
        this->file_dialog(w, r, std::move(done));
    });
    d.add_deferred(facility::kOpenDialog, facility::decode_open_dialog, file_dialog);
    d.add_deferred(facility::kSaveDialog, facility::decode_save_dialog, file_dialog);
    d.add_deferred(facility::kConfirm, facility::decode_confirm,
                   with_caller([this](Window* w, facility::ConfirmRequest r, bridge::Responder done) {
                       confirm_dialog(w, r, std::move(done));
                   }));
    d.add_deferred(facility::kEditMenu, facility::decode_edit_menu,
                   with_caller([](Window* w, facility::EditMenuRequest r, bridge::Responder done) {
                       update_edit_menu(w, r);
                       done(Answer::ok());
                   }));
    d.add_sync(facility::kWindowCreate, facility::decode_window_create, [this](WindowOptions options) {
        auto created = create_window(options);
        return created ? Answer::ok() : Answer::fail(created.error());
    });
    d.add_sync(facility::kWindowExists, facility::decode_window_label,
               [this](facility::WindowLabel r) { return Answer::ok(find(r.label) != nullptr); });
    auto with_window = [this](void (*act)(Window*)) {
        return [this, act](facility::WindowLabel r) {
            Window* w = find(r.label);
            if (!w) return Answer::fail("no window with label '" + r.label + "'");
            act(w);
            return Answer::ok();
        };
    };
    d.add_sync(facility::kWindowClose, facility::decode_window_label,
               with_window([](Window* w) { gtk_widget_destroy(w->window); }));
    d.add_sync(facility::kWindowFocus, facility::decode_window_label,
               with_window([](Window* w) { gtk_window_present(GTK_WINDOW(w->window)); }));
    d.add_sync(facility::kOpenLink, facility::decode_link, [](std::string url) {
        return open_external(url) ? Answer::ok() : Answer::fail("Only web, mail and telephone links open: " + url);
    });
}

gboolean Desktop::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->desktop->on_message(w, value, reply);
    return TRUE;
}

void Desktop::answer(WebKitScriptMessageReply* reply, const Answer& a) {
    std::string text = a.to_wire().dump(-1, ' ', false, bridge::AnswerJson::error_handler_t::replace);
    // One context for every answer: a context per answer made and tore down a
    // JavaScript VM each time, and tearing one down while the web view handled
    // a drop crashed the process.
    if (!answers_js_) answers_js_ = jsc_context_new();
    JSCValue* v = jsc_value_new_string(answers_js_, text.c_str());
    webkit_script_message_reply_return_value(reply, v);
    g_object_unref(v);
}

void Desktop::on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply) {
    if (!jsc_value_is_string(value)) {
        answer(reply, Answer::fail("Malformed request: expected the JSON text of a request."));
        return;
    }
    gchar* raw = jsc_value_to_string(value);
    auto parsed = bridge::parse_request_text(raw ? raw : "");
    g_free(raw);
    if (!parsed) {
        answer(reply, Answer::fail(parsed.error()));
        return;
    }
    Json& request = parsed.value();
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
        answer(reply, Answer::fail("Malformed request: expected {\"cmd\": NAME, \"args\": {...}}."));
        return;
    }
    std::string name = request["cmd"].get<std::string>();
    Json args = request.contains("args") ? request["args"] : Json::object();

    webkit_script_message_reply_ref(reply);
    auto done = [this, reply](Answer a) {
        // Async commands answer from a runtime thread; replies belong to the main thread.
        struct Pending {
            Desktop* self;
            WebKitScriptMessageReply* reply;
            Answer answer;
        };
        auto* p = new Pending{this, reply, std::move(a)};
        g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
            std::unique_ptr<Pending> p(static_cast<Pending*>(data));
            p->self->answer(p->reply, p->answer);
            webkit_script_message_reply_unref(p->reply);
            return G_SOURCE_REMOVE;
        }, p);
    };
    core_.call(name, args, std::move(done), bridge::Caller{w->label});
}

int Desktop::run() {
    int sink = core_.events().add_sink(
        [this](const std::string& name, const std::string& payload) { queue_event(name, payload); });
    // Records before the setup hook reach the file only; the data folder is
    // known once setup() ran, and the web views keep their storage there.
    core_.setup();
    register_facilities();
    register_scheme();
    WindowOptions main_window{kMainLabel, "/index.html", app::kProductName, kMainWidth, kMainHeight};
    main_window.with_menu = true;
    if (auto created = create_window(main_window); !created) {
        std::fprintf(stderr, "Cannot create the main window: %s\n", created.error().c_str());
        return 1;
    }
    gtk_main();
    core_.events().remove_sink(sink);
    for (auto& [label, w] : windows_) g_signal_handlers_disconnect_by_data(w->window, w.get());
    windows_.clear();
    {
        std::lock_guard lock(events_mutex_);
        queues_.clear();
    }
    core_.shutdown();
    g_clear_object(&answers_js_);
    return 0;
}

}  // namespace orb::shell::desktop

extern "C" __attribute__((visibility("default"))) bool orb_desktop_available(int* argc, char*** argv) {
    return gtk_init_check(argc, argv);
}

extern "C" __attribute__((visibility("default"))) int orb_run_desktop(orb::app::Core* core) {
    core->set_main_window_origins({orb::shell::desktop::kAppOrigin});
    orb::shell::desktop::Desktop desktop(*core);
    return desktop.run();
}
