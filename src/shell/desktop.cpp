#include "shell/desktop.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "app/app_config.h"
#include "bridge/request_text.h"
#include "logging/logger.h"
#include "shell/ui_files.h"
#include "shell/uri_list.h"

namespace orb::shell {

using bridge::Answer;
using bridge::Json;

namespace {

constexpr const char* kScheme = "orbelune";
constexpr const char* kAppOrigin = "orbelune://app";
constexpr const char* kHandlerName = "orbelune";
constexpr const char* kMainLabel = "main";
constexpr int kMainWidth = 800;
constexpr int kMainHeight = 600;
constexpr size_t kMaxPendingEvents = 20000;
// A test may inject a script into every window (never set in normal use).
constexpr const char* kTestScriptEnv = "ORBELUNE_DESKTOP_TEST_SCRIPT";
// Files dropped from other programs go to the window they were dropped on.
constexpr const char* kFileDropEvent = "shell:file_drop";
constexpr const char* kUriListTarget = "text/uri-list";
constexpr const char* kFileDropMark = "orb-file-drop";
// The page names the steps of its Edit menu's Undo and Redo ("Undo Move Cue")
// and hears which one was chosen.
constexpr const char* kEditCommandEvent = "shell:edit_command";
constexpr size_t kMaxMenuText = 200;

class Desktop;

struct Window {
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    Desktop* desktop = nullptr;
    // The Edit menu's Undo and Redo (main window only) and whether the page
    // said a text field has the focus: then they run the field's own undo.
    GtkWidget* undo_item = nullptr;
    GtkWidget* redo_item = nullptr;
    bool text_field = false;
};

class Desktop {
public:
    explicit Desktop(Core& core) : core_(core) {}

    int run();

    // Any thread: queues the event and wakes the main loop to deliver it to
    // the window labelled `target`, or to every window when it is empty.
    void queue_event(const std::string& name, const std::string& payload, const std::string& target = {});

private:
    void register_scheme();
    Window* create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                          int height, bool center, bool with_menu, std::string& error);
    GtkWidget* build_menu_bar(Window* w);
    void on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
    void answer(WebKitScriptMessageReply* reply, const Answer& answer);
    bool shell_request(Window* w, const std::string& name, const Json& args, WebKitScriptMessageReply* reply);
    void open_dialog(Window* w, const Json& args, bool save, WebKitScriptMessageReply* reply);
    void confirm_dialog(Window* w, const Json& args, WebKitScriptMessageReply* reply);
    static void update_edit_menu(Window* w, const Json& args);
    static void on_history_item(GtkMenuItem* item, gpointer data);
    void window_destroyed(Window* w);
    void deliver_events();

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer) {
        return TRUE;  // the UI draws its own menus; the web view's own menu never shows
    }
    static void on_destroy(GtkWidget*, gpointer data);
    static gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer);
    static gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer);
    static void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                      guint, guint time, gpointer data_w);

    Core& core_;
    WebKitWebContext* context_ = nullptr;
    JSCContext* answers_js_ = nullptr;  // main thread only
    std::map<std::string, std::unique_ptr<Window>> windows_;

    std::mutex events_mutex_;
    struct PendingEvent {
        std::string name, payload, target;
    };
    std::deque<PendingEvent> events_;
    bool delivery_scheduled_ = false;
    bool warned_overflow_ = false;
};

// Opens web, mail and telephone links with the system's default handler.
bool open_external(const std::string& uri) {
    static const char* kSchemes[] = {"http:", "https:", "mailto:", "tel:"};
    bool allowed = false;
    for (const char* s : kSchemes)
        if (g_ascii_strncasecmp(uri.c_str(), s, strlen(s)) == 0) allowed = true;
    if (!allowed) return false;
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
        ORB_LOG_WARN(logging::kTargetShell, std::string("Could not open link: ") + (error ? error->message : uri));
        g_clear_error(&error);
    }
    return true;
}

// Window addresses from the UI are always the app's own pages: "/?window=…".
std::optional<std::string> app_url(const std::string& url) {
    if (url.rfind(kAppOrigin, 0) == 0) return url;
    if (!url.empty() && (url[0] == '/' || url[0] == '?')) return std::string(kAppOrigin) + (url[0] == '?' ? "/" : "") + url;
    return std::nullopt;
}

void Desktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const UiFile* file = find_ui_file(path ? path : "/");
    if (!file) {
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(file->body.data(), static_cast<gssize>(file->body.size()),
                                                               nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
    std::string mime(file->mime.substr(0, file->mime.find(';')));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

void Desktop::register_scheme() {
    std::filesystem::path web = core_.data_dir() / "webview";
    std::string data_dir = (web / "data").string(), cache_dir = (web / "cache").string();
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                        "base-cache-directory", cache_dir.c_str(),
                                                                        nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context_, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

gboolean Desktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    if (uri.rfind(std::string(kScheme) + ":", 0) == 0 && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
        return FALSE;  // the app's own pages
    if (uri == "about:blank") return FALSE;
    // Everything else leaves the app: the web views only ever show the UI,
    // which holds the keys to the core. Web, mail and telephone links go to
    // the system's handler; file: addresses (a file dropped in some way the
    // drop handlers did not catch) open nowhere.
    webkit_policy_decision_ignore(decision);
    open_external(uri);
    return TRUE;
}

Window* Desktop::create_window(const std::string& label, const std::string& url, const std::string& title, int width,
                               int height, bool center, bool with_menu, std::string& error) {
    if (windows_.count(label)) {
        error = "a window with label '" + label + "' already exists";
        return nullptr;
    }
    auto target = app_url(url);
    if (!target) {
        error = "windows can only show the app's own pages, not '" + url + "'";
        return nullptr;
    }
    auto w = std::make_unique<Window>();
    w->label = label;
    w->desktop = this;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
    g_signal_connect(content, "script-message-with-reply-received::orbelune", G_CALLBACK(on_script_message), w.get());
    std::string label_script = "window.__ORBELUNE_WINDOW_LABEL__ = " + Json(label).dump() + ";";
    WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
    // Every window gets the test script; it reads __ORBELUNE_WINDOW_LABEL__ to know where it runs.
    if (const char* test_script = std::getenv(kTestScriptEnv); test_script) {
        gchar* text = nullptr;
        if (g_file_get_contents(test_script, &text, nullptr, nullptr)) {
            WebKitUserScript* s = webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
            g_free(text);
        }
    }

    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, nullptr));
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(w->view, "context-menu", G_CALLBACK(on_context_menu), this);
    // The web view connects its own drop handling after the default handlers,
    // so these run first and end the emission for files from other programs.
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w.get());
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w.get());
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w.get());
    g_signal_connect(w->view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                                             gpointer) -> gboolean {
                         ORB_LOG_ERROR(logging::kTargetShell, std::string("Page failed to load: ") + (uri ? uri : "") +
                                                                  ": " + (error ? error->message : ""));
                         return FALSE;
                     }),
                     nullptr);
    // A crashed page must not leave a dark window in front of an audience:
    // log it and load the UI again.
    g_signal_connect(w->view, "web-process-terminated",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer) {
                         ORB_LOG_ERROR(logging::kTargetShell,
                                       std::string("The page's web process ended (") +
                                           (reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "out of memory") +
                                           "); reloading it");
                         webkit_web_view_reload(view);
                     }),
                     nullptr);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    int menu_height = 0;
    if (with_menu) {
        GtkWidget* menu = build_menu_bar(w.get());
        gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
        gtk_widget_show_all(menu);
        gtk_widget_get_preferred_height(menu, nullptr, &menu_height);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    gtk_window_set_default_size(GTK_WINDOW(w->window), width, height + menu_height);
    if (center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());

    webkit_web_view_load_uri(w->view, target->c_str());
    gtk_widget_show_all(w->window);
    Window* raw = w.get();
    windows_[label] = std::move(w);
    ORB_LOG_INFO(logging::kTargetShell, "Window '" + label + "' opened");
    return raw;
}

GtkWidget* Desktop::build_menu_bar(Window* w) {
    GtkWidget* bar = gtk_menu_bar_new();
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(w->window), accel);

    auto add_menu = [&](const char* title) {
        GtkWidget* item = gtk_menu_item_new_with_label(title);
        GtkWidget* menu = gtk_menu_new();
        gtk_menu_set_accel_group(GTK_MENU(menu), accel);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), item);
        return menu;
    };
    auto add_item = [&](GtkWidget* menu, const char* label, guint key, GdkModifierType mods, GCallback cb,
                        gpointer data) {
        GtkWidget* item = gtk_menu_item_new_with_mnemonic(label);
        if (key) gtk_widget_add_accelerator(item, "activate", accel, key, mods, GTK_ACCEL_VISIBLE);
        g_signal_connect(item, "activate", cb, data);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    };
    auto separator = [](GtkWidget* menu) { gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new()); };

    // The application menu: the platform's standard items.
    GtkWidget* app = add_menu(app::kProductName);
    add_item(app, "_Hide", GDK_KEY_h, GDK_CONTROL_MASK,
             G_CALLBACK(+[](GtkMenuItem*, gpointer win) { gtk_window_iconify(GTK_WINDOW(win)); }), w->window);
    add_item(app, "Hide _Others", GDK_KEY_h, GdkModifierType(GDK_CONTROL_MASK | GDK_MOD1_MASK),
             G_CALLBACK(+[](GtkMenuItem*, gpointer win) {
                 GList* all = gtk_window_list_toplevels();
                 for (GList* l = all; l; l = l->next)
                     if (l->data != win && gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_iconify(GTK_WINDOW(l->data));
                 g_list_free(all);
             }),
             w->window);
    add_item(app, "Show _All", 0, GdkModifierType(0), G_CALLBACK(+[](GtkMenuItem*, gpointer) {
                 GList* all = gtk_window_list_toplevels();
                 for (GList* l = all; l; l = l->next)
                     if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_deiconify(GTK_WINDOW(l->data));
                 g_list_free(all);
             }),
             nullptr);
    separator(app);
    add_item(app, "_Quit", GDK_KEY_q, GDK_CONTROL_MASK, G_CALLBACK(+[](GtkMenuItem*, gpointer) { gtk_main_quit(); }),
             nullptr);

    // Edit acts on the focused web view.
    GtkWidget* edit = add_menu("Edit");
    struct EditItem {
        const char* label;
        const char* command;
        guint key;
        GdkModifierType mods;
    };
    static const EditItem kEditItems[] = {
        {"_Undo", WEBKIT_EDITING_COMMAND_UNDO, GDK_KEY_z, GDK_CONTROL_MASK},
        {"_Redo", WEBKIT_EDITING_COMMAND_REDO, GDK_KEY_z, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)},
        {nullptr, nullptr, 0, GdkModifierType(0)},
        {"Cu_t", WEBKIT_EDITING_COMMAND_CUT, GDK_KEY_x, GDK_CONTROL_MASK},
        {"_Copy", WEBKIT_EDITING_COMMAND_COPY, GDK_KEY_c, GDK_CONTROL_MASK},
        {"_Paste", WEBKIT_EDITING_COMMAND_PASTE, GDK_KEY_v, GDK_CONTROL_MASK},
        {"Select _All", WEBKIT_EDITING_COMMAND_SELECT_ALL, GDK_KEY_a, GDK_CONTROL_MASK},
    };
    for (const auto& item : kEditItems) {
        if (!item.label) {
            separator(edit);
            continue;
        }
        GtkWidget* mi = gtk_menu_item_new_with_mnemonic(item.label);
        gtk_widget_add_accelerator(mi, "activate", accel, item.key, item.mods, GTK_ACCEL_VISIBLE);
        g_object_set_data(G_OBJECT(mi), "orb-command", const_cast<char*>(item.command));
        bool is_undo = std::strcmp(item.command, WEBKIT_EDITING_COMMAND_UNDO) == 0;
        if (is_undo || std::strcmp(item.command, WEBKIT_EDITING_COMMAND_REDO) == 0) {
            // Off until the page says what there is to undo.
            (is_undo ? w->undo_item : w->redo_item) = mi;
            gtk_widget_set_sensitive(mi, FALSE);
            g_signal_connect(mi, "activate", G_CALLBACK(on_history_item), w);
        } else {
            g_signal_connect(mi, "activate", G_CALLBACK(+[](GtkMenuItem* mi, gpointer view) {
                                 const char* cmd = static_cast<const char*>(g_object_get_data(G_OBJECT(mi), "orb-command"));
                                 webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view), cmd);
                             }),
                             w->view ? static_cast<gpointer>(w->view) : nullptr);
        }
        gtk_menu_shell_append(GTK_MENU_SHELL(edit), mi);
    }
    return bar;
}

// Undo and Redo: a text field's own text undo while one has the focus,
// otherwise the document's history, which the page keeps.
void Desktop::on_history_item(GtkMenuItem* item, gpointer data) {
    auto* w = static_cast<Window*>(data);
    const char* cmd = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "orb-command"));
    if (w->text_field) {
        webkit_web_view_execute_editing_command(w->view, cmd);
        return;
    }
    bool undo = GTK_WIDGET(item) == w->undo_item;
    w->desktop->queue_event(kEditCommandEvent, Json{{"command", undo ? "undo" : "redo"}}.dump(), w->label);
}

void Desktop::update_edit_menu(Window* w, const Json& args) {
    bridge::ArgReader a(args);
    std::string undo = a.string("undo"), redo = a.string("redo");
    for (const std::string* text : {&undo, &redo})
        if (text->size() > kMaxMenuText || !g_utf8_validate(text->data(), static_cast<gssize>(text->size()), nullptr))
            throw bridge::ArgError("undo", "a menu text of at most " + std::to_string(kMaxMenuText) + " bytes of UTF-8");
    bool can_undo = a.boolean("canUndo"), can_redo = a.boolean("canRedo");
    w->text_field = a.boolean("textField");
    if (!w->undo_item || !w->redo_item) return;  // a window without the menu
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(w->undo_item), FALSE);
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(w->redo_item), FALSE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(w->undo_item), undo.c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(w->redo_item), redo.c_str());
    gtk_widget_set_sensitive(w->undo_item, can_undo);
    gtk_widget_set_sensitive(w->redo_item, can_redo);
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
    std::string error;
    auto parsed = bridge::parse_request_text(raw ? raw : "", error);
    g_free(raw);
    if (!parsed) {
        answer(reply, Answer::fail(error));
        return;
    }
    Json& request = *parsed;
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
    if (core_.try_call(name, args, done)) return;
    if (shell_request(w, name, args, reply)) return;
    done(Answer::fail("Unknown shell request: " + name));
}

// Shell requests that need windows. Answers through `reply` (which holds one
// reference, released here or when the dialog answers).
bool Desktop::shell_request(Window* w, const std::string& name, const Json& args, WebKitScriptMessageReply* reply) {
    auto finish = [&](const Answer& a) {
        answer(reply, a);
        webkit_script_message_reply_unref(reply);
        return true;
    };
    try {
        bridge::ArgReader a(args);
        if (name == "shell:open_dialog" || name == "shell:save_dialog") {
            open_dialog(w, args, name == "shell:save_dialog", reply);
            return true;
        }
        if (name == "shell:confirm") {
            confirm_dialog(w, args, reply);
            return true;
        }
        if (name == "shell:window_create") {
            std::string error;
            Window* created = create_window(a.string("label"), a.string("url"), a.string("title"),
                                            static_cast<int>(a.f64("width")), static_cast<int>(a.f64("height")),
                                            a.opt_boolean("center").value_or(false), false, error);
            return finish(created ? Answer::ok() : Answer::fail(error));
        }
        if (name == "shell:edit_menu") {
            update_edit_menu(w, args);
            return finish(Answer::ok());
        }
        if (name == "shell:window_exists") return finish(Answer::ok(windows_.count(a.string("label")) != 0));
        if (name == "shell:window_close" || name == "shell:window_focus") {
            auto it = windows_.find(a.string("label"));
            if (it == windows_.end()) return finish(Answer::fail("no window with label '" + a.string("label") + "'"));
            if (name == "shell:window_close")
                gtk_widget_destroy(it->second->window);
            else
                gtk_window_present(GTK_WINDOW(it->second->window));
            return finish(Answer::ok());
        }
        if (name == "shell:open_link") {
            std::string url = a.string("url");
            return finish(open_external(url) ? Answer::ok() : Answer::fail("Only web, mail and telephone links open: " + url));
        }
    } catch (const bridge::ArgError& e) {
        return finish(Answer::fail(bridge::Dispatcher::argument_error_text(name, e)));
    }
    return false;
}

void Desktop::open_dialog(Window* w, const Json& args, bool save, WebKitScriptMessageReply* reply) {
    bridge::ArgReader a(args);
    bool multiple = !save && a.opt_boolean("multiple").value_or(false);
    bool directory = !save && a.opt_boolean("directory").value_or(false);
    std::string title = a.opt_string("title").value_or(save ? "Save" : "Open");
    GtkFileChooserAction action = save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                       : (directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(w->window), action,
                                                               save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (args.contains("filters") && args["filters"].is_array()) {
        for (const auto& f : args["filters"]) {
            if (!f.is_object()) continue;
            GtkFileFilter* filter = gtk_file_filter_new();
            std::string label = f.value("name", std::string("Files"));
            gtk_file_filter_set_name(filter, label.c_str());
            if (f.contains("extensions") && f["extensions"].is_array()) {
                for (const auto& ext : f["extensions"]) {
                    if (!ext.is_string()) continue;
                    // GTK 3 patterns are case-sensitive: spell out both cases per letter.
                    std::string pattern = "*.";
                    for (char c : ext.get<std::string>()) {
                        if (g_ascii_isalpha(c))
                            pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
                        else if (c == '*' || c == '?' || c == '[' || c == ']')
                            continue;
                        else
                            pattern += c;
                    }
                    gtk_file_filter_add_pattern(filter, pattern.c_str());
                }
            }
            gtk_file_chooser_add_filter(chooser, filter);
        }
    }
    if (save) {
        if (auto def = a.opt_string("defaultPath")) {
            std::filesystem::path p(*def);
            if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
                gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
        }
    }
    g_object_set_data(G_OBJECT(dialog), "orb-multiple", GINT_TO_POINTER(multiple));
    g_object_set_data(G_OBJECT(dialog), "orb-desktop", this);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         auto* reply = static_cast<WebKitScriptMessageReply*>(data);
                         auto* self = static_cast<Desktop*>(g_object_get_data(G_OBJECT(d), "orb-desktop"));
                         bool multiple = GPOINTER_TO_INT(g_object_get_data(G_OBJECT(d), "orb-multiple"));
                         Json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             Json list = Json::array();
                             for (GSList* l = files; l; l = l->next) {
                                 list.push_back(static_cast<char*>(l->data));
                                 g_free(l->data);
                             }
                             g_slist_free(files);
                             if (multiple)
                                 result = list;
                             else if (!list.empty())
                                 result = list[0];
                         }
                         self->answer(reply, Answer::ok(result));
                         webkit_script_message_reply_unref(reply);
                         g_object_unref(d);
                     }),
                     reply);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void Desktop::confirm_dialog(Window* w, const Json& args, WebKitScriptMessageReply* reply) {
    bridge::ArgReader a(args);
    std::string kind = a.opt_string("kind").value_or("info");
    GtkMessageType type = kind == "warning" ? GTK_MESSAGE_WARNING : kind == "error" ? GTK_MESSAGE_ERROR : GTK_MESSAGE_QUESTION;
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               a.string("message").c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), a.opt_string("title").value_or(app::kProductName).c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), a.opt_string("cancelLabel").value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), a.opt_string("okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    g_object_set_data(G_OBJECT(dialog), "orb-desktop", this);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         auto* reply = static_cast<WebKitScriptMessageReply*>(data);
                         auto* self = static_cast<Desktop*>(g_object_get_data(G_OBJECT(d), "orb-desktop"));
                         self->answer(reply, Answer::ok(response == GTK_RESPONSE_OK));
                         webkit_script_message_reply_unref(reply);
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     reply);
    gtk_widget_show(dialog);
}

// Files dragged in from another program. The web view would load a dropped
// file's address itself, so these drags never reach it; drags that start in
// this process (a page's own drag and drop) go to the web view as usual.
bool external_file_drag(GdkDragContext* context) {
    if (gtk_drag_get_source_widget(context)) return false;
    return g_list_find(gdk_drag_context_list_targets(context), gdk_atom_intern_static_string(kUriListTarget)) != nullptr;
}

// Copy, never move: a move would let the file manager delete the dropped file.
GdkDragAction file_drop_action(GdkDragContext* context) {
    GdkDragAction offered = gdk_drag_context_get_actions(context);
    if (offered & GDK_ACTION_COPY) return GDK_ACTION_COPY;
    if (offered & GDK_ACTION_LINK) return GDK_ACTION_LINK;
    return GdkDragAction(0);
}

gboolean Desktop::on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!external_file_drag(context)) return FALSE;
    g_signal_stop_emission_by_name(view, "drag-motion");
    gdk_drag_status(context, file_drop_action(context), time);
    return TRUE;
}

gboolean Desktop::on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!external_file_drag(context)) return FALSE;
    g_signal_stop_emission_by_name(view, "drag-drop");
    if (!file_drop_action(context)) {
        gtk_drag_finish(context, FALSE, FALSE, time);
        return TRUE;
    }
    // Marks the data request as ours; the web view asks for data on its own drags.
    g_object_set_data(G_OBJECT(context), kFileDropMark, GINT_TO_POINTER(1));
    gtk_drag_get_data(view, context, gdk_atom_intern_static_string(kUriListTarget), time);
    return TRUE;
}

void Desktop::on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data,
                                    guint, guint time, gpointer data_w) {
    if (!g_object_get_data(G_OBJECT(context), kFileDropMark)) return;
    g_signal_stop_emission_by_name(view, "drag-data-received");
    g_object_set_data(G_OBJECT(context), kFileDropMark, nullptr);
    gint length = 0;
    const guchar* bytes = gtk_selection_data_get_data_with_length(data, &length);
    std::vector<std::string> paths;
    if (bytes && length > 0) paths = local_paths_from_uri_list({reinterpret_cast<const char*>(bytes), size_t(length)});
    gtk_drag_finish(context, !paths.empty(), FALSE, time);
    if (paths.empty()) return;
    auto* w = static_cast<Window*>(data_w);
    ORB_LOG_INFO(logging::kTargetShell,
                 std::to_string(paths.size()) + " file(s) dropped on window '" + w->label + "'");
    w->desktop->queue_event(kFileDropEvent, Json{{"paths", paths}}.dump(), w->label);
}

void Desktop::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->desktop->window_destroyed(w);
}

void Desktop::window_destroyed(Window* w) {
    std::string label = w->label;
    windows_.erase(label);  // frees w
    ORB_LOG_INFO(logging::kTargetShell, "Window '" + label + "' closed");
    core_.events().emit("shell:window_destroyed", Json{{"label", label}});
    if (windows_.empty()) gtk_main_quit();  // the last window closed
}

void Desktop::queue_event(const std::string& name, const std::string& payload, const std::string& target) {
    std::lock_guard lock(events_mutex_);
    if (events_.size() >= kMaxPendingEvents) {
        if (!warned_overflow_) {
            warned_overflow_ = true;
            std::fprintf(stderr, "Windows are not taking events; dropping events\n");
        }
        return;
    }
    events_.push_back({name, payload, target});
    if (delivery_scheduled_) return;
    delivery_scheduled_ = true;
    // Always through the loop, never inline: the caller may be on the main
    // thread and even inside a delivery.
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) -> gboolean {
        static_cast<Desktop*>(data)->deliver_events();
        return G_SOURCE_REMOVE;
    }, this, nullptr);
}

void Desktop::deliver_events() {
    std::deque<PendingEvent> batch;
    {
        std::lock_guard lock(events_mutex_);
        batch.swap(events_);
        delivery_scheduled_ = false;
        warned_overflow_ = false;
    }
    if (batch.empty()) return;
    // The script holds the batch's events for one window, in order (all of
    // them when `label` is empty); empty when none is for it.
    auto script_for = [&batch](const std::string& label) {
        std::string calls;
        for (const auto& e : batch)
            if (e.target.empty() || label.empty() || e.target == label)
                calls += "f(" + Json(e.name).dump() + "," + e.payload + ");";
        return calls.empty() ? calls : "(function(){var f=window.__orbeluneEvent;if(!f)return;" + calls + "})();";
    };
    // Most batches go to every window alike: their script is written once.
    bool targeted = std::any_of(batch.begin(), batch.end(), [](const PendingEvent& e) { return !e.target.empty(); });
    const std::string shared = targeted ? std::string() : script_for({});
    for (const auto& [label, w] : windows_) {
        std::string own = targeted ? script_for(label) : std::string();
        const std::string& script = targeted ? own : shared;
        if (script.empty()) continue;
        webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }
}

int Desktop::run() {
    int sink = core_.events().add_sink(
        [this](const std::string& name, const std::string& payload) { queue_event(name, payload); });
    // Records before the setup hook reach the file only; the data folder is
    // known once setup() ran, and the web views keep their storage there.
    core_.setup();
    register_scheme();
    std::string error;
    if (!create_window(kMainLabel, "/index.html", app::kProductName, kMainWidth, kMainHeight, false, true, error)) {
        std::fprintf(stderr, "Cannot create the main window: %s\n", error.c_str());
        return 1;
    }
    gtk_main();
    core_.events().remove_sink(sink);
    for (auto& [label, w] : windows_) g_signal_handlers_disconnect_by_data(w->window, w.get());
    windows_.clear();
    core_.shutdown();
    g_clear_object(&answers_js_);
    return 0;
}

}  // namespace

}  // namespace orb::shell

extern "C" __attribute__((visibility("default"))) bool orb_desktop_available(int* argc, char*** argv) {
    return gtk_init_check(argc, argv);
}

extern "C" __attribute__((visibility("default"))) int orb_run_desktop(orb::shell::Core* core) {
    orb::shell::Desktop desktop(*core);
    return desktop.run();
}
