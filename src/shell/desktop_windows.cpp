// Windows, the URI scheme that serves the UI to them, and where their
// navigation may go.
#include <cstdlib>
#include <cstring>

#include "logging/logger.h"
#include "shell/desktop_internal.h"
#include "shell/ui_files.h"

namespace orb::shell::desktop {

using app::facility::WindowOptions;
using bridge::Json;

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

namespace {

#ifdef ORB_TEST_HOOKS
// The variable that names a test's script for every window.
constexpr const char* kTestScriptEnv = "ORBELUNE_DESKTOP_TEST_SCRIPT";
#endif

// Window addresses from the UI are always the app's own pages: "/?window=…".
std::optional<std::string> app_url(const std::string& url) {
    if (url.rfind(kAppOrigin, 0) == 0) return url;
    // A bare query gets a slash between it and the origin: "?window=a" becomes kAppOrigin +
    // "/?window=a", while "/?window=a" is appended as it stands. An empty address matches neither
    // test and gives nullopt.
    if (!url.empty() && (url[0] == '/' || url[0] == '?')) return std::string(kAppOrigin) + (url[0] == '?' ? "/" : "") + url;
    return std::nullopt;
}

}  // namespace

// Answers a page's request straight from the bundle in memory, without touching the disk. Each
// path through here must finish the request exactly once, with an error or a response, or the page
// would wait for it.
void Desktop::on_scheme_request(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    const UiFile* file = find_ui_file(path ? path : "/");
    if (!file) {
        // WebKit does not take ownership of the error, so it is freed here after the request has
        // been finished with it.
        GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path ? path : "");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    // The stream reads the bytes in place: it gets no copy and no free function. That works
    // because the bundle is compiled into the executable and outlives any stream.
    GInputStream* stream = g_memory_input_stream_new_from_data(file->body.data(), static_cast<gssize>(file->body.size()),
                                                               nullptr);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(file->body.size()));
    // The content type is passed without parameters: "text/html; charset=utf-8" becomes
    // "text/html". Without a semicolon find gives npos, and substr then takes the whole string.
    std::string mime(file->mime.substr(0, file->mime.find(';')));
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // The request keeps its own references to what it still needs, so the two made here are
    // dropped.
    g_object_unref(response);
    g_object_unref(stream);
}

// Must run before the first create_window, which builds its view with the context_ made here. The
// scheme belongs to that context, so a view on another context could not load the UI.
void Desktop::register_scheme() {
    std::filesystem::path web = core_.data_dir() / "webview";
    std::string data_dir = (web / "data").string(), cache_dir = (web / "cache").string();
    // Website data and cache go below the core's data directory instead of WebKit's default places
    // for the user.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                                                        "base-cache-directory", cache_dir.c_str(),
                                                                        nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    g_object_unref(manager);
    webkit_web_context_register_uri_scheme(context_, kScheme, on_scheme_request, this, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    // The UI is served under a scheme of its own, which WebKit does not know. Marking it secure
    // keeps it from being treated as insecure content, and marking it CORS-enabled lets pages make
    // cross-origin requests to it.
    webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

// FALSE leaves the decision to WebKit's default handling; TRUE says it was settled here. Decisions
// of other types, such as those about a response, are left to WebKit.
gboolean Desktop::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    std::string uri = webkit_uri_request_get_uri(request);
    // Only navigation inside the view is let through. A page of the app's scheme that asks for a
    // new window does not match and is ignored below, since windows are made by create_window
    // alone.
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

// Both refusals come before anything is created, so a failure leaves nothing to undo. On success
// windows_ owns the Window, and the returned pointer is valid until window_destroyed erases the
// entry.
Result<Window*> Desktop::create_window(const WindowOptions& options) {
    const std::string& label = options.label;
    if (windows_.count(label)) {
        return fail("a window with label '" + label + "' already exists");
    }
    auto target = app_url(options.url);
    if (!target) {
        return fail("windows can only show the app's own pages, not '" + options.url + "'");
    }
    // The signal handlers below keep this raw address. Moving the unique_ptr into windows_ later
    // does not move the object, so the address stays good.
    auto w = std::make_unique<Window>();
    w->label = label;
    w->desktop = this;

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
    // The part after "::" must spell the same name as kHandlerName, or the page's messages never
    // reach on_script_message.
    g_signal_connect(content, "script-message-with-reply-received::orbelune", G_CALLBACK(on_script_message), w.get());
    // Dumping the label as JSON quotes and escapes it, so a quote inside it cannot end the string
    // early. The label main gives the line window.__ORBELUNE_WINDOW_LABEL__ = "main"; and
    // injection at document start puts it before the page's own scripts.
    std::string label_script = "window.__ORBELUNE_WINDOW_LABEL__ = " + Json(label).dump() + ";";
    WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
#ifdef ORB_TEST_HOOKS
    // A test may inject a script into every window (never set in normal use);
    // it reads __ORBELUNE_WINDOW_LABEL__ to know where it runs.
    if (const char* test_script = std::getenv(kTestScriptEnv); test_script) {
        gchar* text = nullptr;
        // A script file that cannot be read is passed over and the window opens without it.
        if (g_file_get_contents(test_script, &text, nullptr, nullptr)) {
            WebKitUserScript* s = webkit_user_script_new(text, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                         WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
            webkit_user_content_manager_add_script(content, s);
            webkit_user_script_unref(s);
            g_free(text);
        }
    }
#endif

    // The content manager can only be given while the view is being constructed, which is why the
    // message handler and the scripts were set up first.
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "user-content-manager",
                                           content, nullptr));
    // The view holds its own reference from here on, so the manager lives as long as the view.
    g_object_unref(content);
    WebKitSettings* settings = webkit_web_view_get_settings(w->view);
    webkit_settings_set_enable_developer_extras(settings, TRUE);
    webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    // The UI draws its own menus; the web view's own menu never shows.
    g_signal_connect(w->view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer)
                                    -> gboolean { return TRUE; }),
                     nullptr);
    connect_file_drops(w.get());
    g_signal_connect(w->view, "load-failed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error,
                                                             gpointer) -> gboolean {
                         ORB_LOG_ERROR(logging::kTargetShell, std::string("Page failed to load: ") + (uri ? uri : "") +
                                                                  ": " + (error ? error->message : ""));
                         // FALSE lets WebKit go on to its own error page; this handler only adds
                         // the log entry.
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
                         // Reloading starts a new web process for the same view, so the window,
                         // its label and its signal handlers all stay.
                         webkit_web_view_reload(view);
                     }),
                     nullptr);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(w->window), options.title.c_str());
    // The page's title names its project and marks unsaved changes; an empty one keeps the window's.
    g_signal_connect(w->view, "notify::title", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer window) {
                         const gchar* title = webkit_web_view_get_title(view);
                         if (title && *title) gtk_window_set_title(GTK_WINDOW(window), title);
                     }),
                     w->window);
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    int menu_height = 0;
    if (options.with_menu) {
        GtkWidget* menu = build_menu_bar(w.get());
        gtk_box_pack_start(GTK_BOX(box), menu, FALSE, FALSE, 0);
        gtk_widget_show_all(menu);
        // Measured after show_all because GTK containers leave hidden children out of their size.
        gtk_widget_get_preferred_height(menu, nullptr, &menu_height);
    }
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), box);
    // The options give the size of the page, so the menu is added on top: a height of 800 with a
    // menu of 25 makes a window 825 high. Without a menu nothing is added.
    gtk_window_set_default_size(GTK_WINDOW(w->window), options.width, options.height + menu_height);
    if (options.center) gtk_window_set_position(GTK_WINDOW(w->window), GTK_WIN_POS_CENTER);
    // The pointer handed over here is freed by window_destroyed, which this signal leads to.
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w.get());

    // Loading goes on in the main loop after this method returns, so the window is in windows_ and
    // its queue is open before the page can send a message.
    webkit_web_view_load_uri(w->view, target->c_str());
    gtk_widget_show_all(w->window);
    // Taken before the move below, which leaves w empty.
    Window* raw = w.get();
    windows_[label] = std::move(w);
    open_queue(label);
    ORB_LOG_INFO(logging::kTargetShell, "Window '" + label + "' opened");
    return raw;
}

// GTK needs a plain function here, so the way back to the Desktop goes through the Window's
// desktop pointer.
void Desktop::on_destroy(GtkWidget*, gpointer data) {
    auto* w = static_cast<Window*>(data);
    w->desktop->window_destroyed(w);
}

// Ends the window's life in order: its queue is closed, the object freed, then the others told. By
// the time the event goes out, windows_ no longer holds the label. w must not be used after the
// erase.
void Desktop::window_destroyed(Window* w) {
    // A copy, because the log entry and the event need the label after w and its own string are
    // gone.
    std::string label = w->label;
    close_queue(label);
    windows_.erase(label);  // frees w
    ORB_LOG_INFO(logging::kTargetShell, "Window '" + label + "' closed");
    core_.events().emit(kWindowDestroyedEvent, Json{{"label", label}});
    if (windows_.empty()) gtk_main_quit();  // the last window closed
}

}  // namespace orb::shell::desktop
