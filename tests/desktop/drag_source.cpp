// A drag source in a program of its own, as a file manager would be: a small
// window at a given place that offers a drag of the given items. Items that
// start with "/" are file paths (sent as file:// addresses), others are sent
// as they are. Prints "ready" once shown and "drag-end ..." with the outcome.
//
//   orb_drag_source X Y TARGET ITEM...     (TARGET "text/uri-list" or "text/plain")
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string g_payload;

const char* action_name(GdkDragAction a) {
    switch (a) {
        case GDK_ACTION_COPY: return "copy";
        case GDK_ACTION_MOVE: return "move";
        case GDK_ACTION_LINK: return "link";
        default: return "none";
    }
}

}  // namespace

int main(int argc, char** argv) {
    gtk_init(&argc, &argv);
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s X Y TARGET ITEM...\n", argv[0]);
        return 2;
    }
    std::string target = argv[3];
    bool uri_list = target == "text/uri-list";
    for (int i = 4; i < argc; ++i) {
        std::string item = argv[i];
        if (uri_list && item.rfind('/', 0) == 0) {
            gchar* uri = g_filename_to_uri(item.c_str(), nullptr, nullptr);
            item = uri ? uri : "";
            g_free(uri);
        }
        g_payload += item + (uri_list ? "\r\n" : "\n");
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "drag source");
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 200);
    gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("drag me"));
    gtk_container_add(GTK_CONTAINER(window), box);

    GtkTargetEntry entry = {const_cast<char*>(target.c_str()), 0, 0};
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &entry, 1, GdkDragAction(GDK_ACTION_COPY | GDK_ACTION_MOVE));
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer) {
                         gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8,
                                                reinterpret_cast<const guchar*>(g_payload.data()),
                                                static_cast<gint>(g_payload.size()));
                     }),
                     nullptr);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer) {
                         std::printf("drag-end succeeded=%d action=%s\n", gdk_drag_drop_succeeded(context),
                                     action_name(gdk_drag_context_get_selected_action(context)));
                         std::fflush(stdout);
                         gtk_main_quit();
                     }),
                     nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) -> gboolean {
                         std::printf("ready\n");
                         std::fflush(stdout);
                         return FALSE;
                     }),
                     nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
