// Files dropped from other programs: the paths go to the page of the window
// they were dropped on, as an event.
#include <string>
#include <vector>

#include "logging/logger.h"
#include "shell/desktop_internal.h"
#include "shell/uri_list.h"

namespace orb::shell::desktop {

using bridge::Json;

namespace {

constexpr const char* kUriListTarget = "text/uri-list";
constexpr const char* kFileDropMark = "orb-file-drop";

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

gboolean on_drag_motion(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
    if (!external_file_drag(context)) return FALSE;
    g_signal_stop_emission_by_name(view, "drag-motion");
    gdk_drag_status(context, file_drop_action(context), time);
    return TRUE;
}

gboolean on_drag_drop(GtkWidget* view, GdkDragContext* context, gint, gint, guint time, gpointer) {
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

void on_drag_data_received(GtkWidget* view, GdkDragContext* context, gint, gint, GtkSelectionData* data,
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

}  // namespace

// The web view connects its own drop handling after the default handlers,
// so these run first and end the emission for files from other programs.
void Desktop::connect_file_drops(Window* w) {
    g_signal_connect(w->view, "drag-motion", G_CALLBACK(on_drag_motion), w);
    g_signal_connect(w->view, "drag-drop", G_CALLBACK(on_drag_drop), w);
    g_signal_connect(w->view, "drag-data-received", G_CALLBACK(on_drag_data_received), w);
}

}  // namespace orb::shell::desktop
