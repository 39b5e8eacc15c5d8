// The desktop module's own declarations, shared by its files: one window,
// and the front end that owns the windows. Main thread only, except
// Desktop::queue_event.
//
//   desktop.cpp          the module's entry points, start-up, the script bridge
//   desktop_windows.cpp  windows, the URI scheme, navigation, links
//   desktop_menus.cpp    the menu bar and the Edit menu's history items
//   desktop_dialogs.cpp  file and confirmation dialogs
//   desktop_drops.cpp    files dropped from other programs
//   desktop_events.cpp   the per-window event queues and their delivery
#pragma once
#ifndef ORB_MODULE_SHELL
#error "shell/desktop_internal.h is internal to the shell module"
#endif

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "app/core.h"
#include "app/facilities.h"
#include "common/result.h"
#include "shell/window_queue.h"

namespace orb::shell::desktop {

inline constexpr const char* kScheme = "orbelune";
inline constexpr const char* kAppOrigin = "orbelune://app";
inline constexpr const char* kHandlerName = "orbelune";
inline constexpr const char* kMainLabel = "main";
inline constexpr int kMainWidth = 800;
inline constexpr int kMainHeight = 600;
// Files dropped from other programs go to the window they were dropped on.
inline constexpr const char* kFileDropEvent = "shell:file_drop";
// The page names the steps of its Edit menu's Undo and Redo ("Undo Move Cue")
// and hears which one was chosen.
inline constexpr const char* kEditCommandEvent = "shell:edit_command";
inline constexpr const char* kWindowDestroyedEvent = "shell:window_destroyed";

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
    explicit Desktop(app::Core& core) : core_(core) {}

    int run();

    // Any thread: queues the event and wakes the main loop to deliver it to
    // the window labelled `target`, or to every window when it is empty.
    void queue_event(const std::string& name, const std::string& payload, const std::string& target = {});

private:
    // desktop.cpp
    void register_facilities();
    void on_message(Window* w, JSCValue* value, WebKitScriptMessageReply* reply);
    void answer(WebKitScriptMessageReply* reply, const bridge::Answer& answer);
    Window* find(const std::string& label);
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer data);

    // desktop_windows.cpp
    void register_scheme();
    Result<Window*> create_window(const app::facility::WindowOptions& options);
    void window_destroyed(Window* w);
    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer data);
    static void on_destroy(GtkWidget*, gpointer data);

    // desktop_menus.cpp
    GtkWidget* build_menu_bar(Window* w);
    static void update_edit_menu(Window* w, const app::facility::EditMenuRequest& state);
    static void on_history_item(GtkMenuItem* item, gpointer data);

    // desktop_dialogs.cpp: each answers through `done` once the user has chosen.
    void file_dialog(Window* w, const app::facility::FileDialogRequest& request, bridge::Responder done);
    void confirm_dialog(Window* w, const app::facility::ConfirmRequest& request, bridge::Responder done);

    // desktop_drops.cpp
    static void connect_file_drops(Window* w);

    // desktop_events.cpp
    void open_queue(const std::string& label);
    void close_queue(const std::string& label);
    void deliver_events();

    app::Core& core_;
    WebKitWebContext* context_ = nullptr;
    JSCContext* answers_js_ = nullptr;  // main thread only
    std::map<std::string, std::unique_ptr<Window>> windows_;

    std::mutex events_mutex_;
    std::map<std::string, WindowQueue> queues_;  // by window label
    bool delivery_scheduled_ = false;
};

// Opens web, mail and telephone links with the system's default handler;
// false for any other address.
bool open_external(const std::string& uri);

}  // namespace orb::shell::desktop
