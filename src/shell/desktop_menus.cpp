// The menu bar: the application menu and the Edit menu, whose Undo and Redo
// follow what the page says there is to undo.
#include <cstring>

#include "app/app_config.h"
#include "shell/desktop_internal.h"

namespace orb::shell::desktop {

using app::facility::EditMenuRequest;
using bridge::Json;

// Needs w->window and w->view to be set already: the shortcuts attach to the window, and most Edit
// items keep the view pointer they are given here. Returns the bar without placing it in the
// window.
GtkWidget* Desktop::build_menu_bar(Window* w) {
    GtkWidget* bar = gtk_menu_bar_new();
    // Both menus share this group. Attaching it to the window lets the shortcuts work while the
    // menus are closed.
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
    // A key of 0 means no shortcut, as for Show All.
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
                 // The list also holds toplevels that are not on screen, hence the visibility
                 // test. Only the list itself is ours to free, not the windows in it.
                 GList* all = gtk_window_list_toplevels();
                 for (GList* l = all; l; l = l->next)
                     if (l->data != win && gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_iconify(GTK_WINDOW(l->data));
                 g_list_free(all);
             }),
             w->window);
    add_item(app, "Show _All", 0, GdkModifierType(0), G_CALLBACK(+[](GtkMenuItem*, gpointer) {
                 // An iconified window still counts as visible to GTK, so this test finds the
                 // windows that Hide and Hide Others put away.
                 GList* all = gtk_window_list_toplevels();
                 for (GList* l = all; l; l = l->next)
                     if (gtk_widget_get_visible(GTK_WIDGET(l->data))) gtk_window_deiconify(GTK_WINDOW(l->data));
                 g_list_free(all);
             }),
             nullptr);
    separator(app);
    // Ends gtk_main, after which Desktop::run clears the windows and shuts the core down.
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
        // The row with a null label marks the separator. It must be handled before the strcmp
        // calls below, which can't take its null command.
        if (!item.label) {
            separator(edit);
            continue;
        }
        GtkWidget* mi = gtk_menu_item_new_with_mnemonic(item.label);
        gtk_widget_add_accelerator(mi, "activate", accel, item.key, item.mods, GTK_ACCEL_VISIBLE);
        // Only the pointer is stored, with no copy and no free function. That works because the
        // commands are string literals, which live as long as the program.
        g_object_set_data(G_OBJECT(mi), "orb-command", const_cast<char*>(item.command));
        bool is_undo = std::strcmp(item.command, WEBKIT_EDITING_COMMAND_UNDO) == 0;
        // Undo and Redo are remembered in the Window so that update_edit_menu can rename them and
        // switch them on or off. The other items are fixed and go straight to the web view.
        if (is_undo || std::strcmp(item.command, WEBKIT_EDITING_COMMAND_REDO) == 0) {
            // Off until the page says what there is to undo.
            (is_undo ? w->undo_item : w->redo_item) = mi;
            gtk_widget_set_sensitive(mi, FALSE);
            // Takes the Window rather than the view, since the handler needs the focus flag, the
            // label and the desktop. The Window keeps its address because windows_ holds it by
            // unique_ptr.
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
    // This is the page's last report, stored by update_edit_menu, not a live look at the focus.
    if (w->text_field) {
        webkit_web_view_execute_editing_command(w->view, cmd);
        return;
    }
    // Compares the widget, not its label, because the page changes the label.
    bool undo = GTK_WIDGET(item) == w->undo_item;
    // Sent to this window's page alone, as {"command":"undo"} or {"command":"redo"}. It is queued,
    // so the page hears of it after this handler has returned.
    w->desktop->queue_event(kEditCommandEvent, Json{{"command", undo ? "undo" : "redo"}}.dump(), w->label);
}

// Applies the state a page sent for its own window. The focus flag is stored first, even when
// there is no menu to update.
void Desktop::update_edit_menu(Window* w, const EditMenuRequest& state) {
    w->text_field = state.text_field;
    if (!w->undo_item || !w->redo_item) return;  // a window without the menu
    // The new labels are the page's own text. With underlines on, a label such as "Undo Rename
    // a_b" would lose its underscore and gain a mnemonic.
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(w->undo_item), FALSE);
    gtk_menu_item_set_use_underline(GTK_MENU_ITEM(w->redo_item), FALSE);
    gtk_menu_item_set_label(GTK_MENU_ITEM(w->undo_item), state.undo.c_str());
    gtk_menu_item_set_label(GTK_MENU_ITEM(w->redo_item), state.redo.c_str());
    // A greyed-out item does not react to its shortcut either. The shortcuts belong to the items,
    // so changing the labels leaves them in place.
    gtk_widget_set_sensitive(w->undo_item, state.can_undo);
    gtk_widget_set_sensitive(w->redo_item, state.can_redo);
}

}  // namespace orb::shell::desktop
