// File and confirmation dialogs. Their requests were decoded and checked
// before anything here is created; each answers once the user has chosen.
#include <filesystem>

#include "shell/desktop_internal.h"

namespace orb::shell::desktop {

using app::facility::ConfirmRequest;
using app::facility::FileDialogRequest;
using app::facility::FileFilter;
using bridge::Answer;
using bridge::Json;

namespace {

// GTK 3 patterns are case-sensitive: spell out both cases per letter.
std::string extension_pattern(const std::string& extension) {
    // For example, "mp3" becomes "*.[mM][pP]3", and an empty extension gives just "*.".
    std::string pattern = "*.";
    for (char c : extension) {
        // Letters become a two-case bracket pair. The wildcard characters * ? [ ] are dropped, so
        // an extension can't widen or break the pattern; everything else is copied unchanged.
        if (g_ascii_isalpha(c))
            pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
        else if (c == '*' || c == '?' || c == '[' || c == ']')
            continue;
        else
            pattern += c;
    }
    return pattern;
}

// A file is shown when it matches one of the filter's patterns. The chooser takes over the
// filter's floating reference, so nothing is freed here.
void add_filter(GtkFileChooser* chooser, const FileFilter& f) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.name.c_str());
    for (const auto& ext : f.extensions) gtk_file_filter_add_pattern(filter, extension_pattern(ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
}

// The answer waiting on a dialog; freed when the dialog answers.
struct PendingChoice {
    bridge::Responder done;
    // Shapes the file dialog's answer: an array when true, a single string when false. The
    // confirmation dialog leaves it false and does not read it.
    bool multiple = false;
};

}  // namespace

// Returns as soon as the dialog is shown. The answer comes later from the response handler, so
// what that handler needs is moved or copied into a PendingChoice rather than read from the
// request.
void Desktop::file_dialog(Window* w, const FileDialogRequest& r, bridge::Responder done) {
    // Save wins over directory when both are set.
    GtkFileChooserAction action = r.save ? GTK_FILE_CHOOSER_ACTION_SAVE
                                         : (r.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                        : GTK_FILE_CHOOSER_ACTION_OPEN);
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(r.title.c_str(), GTK_WINDOW(w->window), action,
                                                               r.save ? "_Save" : "_Open", "_Cancel");
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, r.multiple);
    if (r.save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    for (const auto& f : r.filters) add_filter(chooser, f);
    // The suggested path is used for saving only. "/music/set.txt" opens the folder "/music" with
    // "set.txt" as the name; if that folder doesn't exist, only the name is filled in.
    if (r.save && r.default_path) {
        std::filesystem::path p(*r.default_path);
        if (p.has_parent_path() && std::filesystem::is_directory(p.parent_path()))
            gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
        gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    }
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                         std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
                         // Stays null when the user cancels or closes the dialog, so the page can
                         // tell that from a choice.
                         Json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             // The caller owns this list and its strings. Each name is copied into
                             // the JSON list before it is freed, and the list's own links go last.
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
                             Json list = Json::array();
                             for (GSList* l = files; l; l = l->next) {
                                 list.push_back(static_cast<char*>(l->data));
                                 g_free(l->data);
                             }
                             g_slist_free(files);
                             // With multiple selection even one file is answered as an array;
                             // otherwise the page gets the bare path.
                             if (pending->multiple)
                                 result = list;
                             else if (!list.empty())
                                 result = list[0];
                         }
                         pending->done(Answer::ok(result));
                         // A native dialog is not a widget and no toolkit list owns it, so this
                         // drops the reference taken at creation.
                         g_object_unref(d);
                     }),
                     (new PendingChoice{std::move(done), r.multiple}));
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

// Answers true for the OK button alone. A kind other than "warning" or "error" is shown as a
// question.
void Desktop::confirm_dialog(Window* w, const ConfirmRequest& r, bridge::Responder done) {
    GtkMessageType type = r.kind == "warning" ? GTK_MESSAGE_WARNING
                          : r.kind == "error" ? GTK_MESSAGE_ERROR
                                              : GTK_MESSAGE_QUESTION;
    // The message goes through "%s" so that a percent sign in it is shown as text, not read as a
    // format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(w->window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE, "%s",
                                               r.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), r.title.c_str());
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), r.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    // Closing the dialog with Escape or the window manager also arrives here, with a response
    // other than OK, and so answers false.
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
                         std::unique_ptr<PendingChoice> pending(static_cast<PendingChoice*>(data));
                         pending->done(Answer::ok(response == GTK_RESPONSE_OK));
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     new PendingChoice{std::move(done)});
    gtk_widget_show(dialog);
}

}  // namespace orb::shell::desktop
