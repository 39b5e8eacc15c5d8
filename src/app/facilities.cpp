/*
 * Turns the arguments of a page's shell requests into typed request structs. The dispatcher runs a
 * decoder before the handler it was registered with, so a refused argument means the handler never
 * starts. Each decoder reads its keys through the ArgReader, which checks the types, while the
 * helpers in the unnamed namespace add the size limits from the header. Nothing is kept between
 * calls.
 */
#include "app/facilities.h"

#include "app/app_config.h"

namespace orb::app::facility {

using bridge::ArgReader;

namespace {

// The limit counts bytes, not characters, so text with multi-byte UTF-8 characters reaches it
// sooner. With a limit of 128, 128 bytes pass and 129 are refused.
std::string bounded_text(const ArgReader& a, const char* key, std::size_t max_bytes) {
    std::string text = a.string(key);
    if (text.size() > max_bytes) a.refuse(key, "expected at most " + std::to_string(max_bytes) + " bytes");
    return text;
}

// The range is checked on the double before the cast, because converting something like 1e300 to
// int is undefined. Fractions are cut off: 640.5 becomes 640, while 0.5 is refused and never
// becomes a size of 0.
int window_size(const ArgReader& a, const char* key) { return static_cast<int>(a.f64_in(key, 1, kMaxWindowSize)); }

FileFilter decode_filter(const ArgReader& a) {
    FileFilter f;
    f.name = a.opt_string("name").value_or("Files");
    auto extensions = a.has("extensions") ? a.strings("extensions") : std::vector<std::string>{};
    if (extensions.size() > kMaxFilterExtensions)
        a.refuse("extensions", "expected at most " + std::to_string(kMaxFilterExtensions) + " extensions");
    // An empty list passes, but an empty entry does not. The error names the list as a whole, not
    // the entry's index.
    for (const auto& ext : extensions)
        if (ext.empty() || ext.size() > kMaxExtensionBytes)
            a.refuse("extensions", "expected extensions of 1 to " + std::to_string(kMaxExtensionBytes) + " bytes");
    f.extensions = std::move(extensions);
    return f;
}

FileDialogRequest decode_file_dialog(const ArgReader& a, bool save) {
    FileDialogRequest r;
    r.save = save;
    r.title = a.opt_string("title").value_or(save ? "Save" : "Open");
    // Only the keys of the dialog's own kind are read: "multiple" in a save request is ignored,
    // whatever its type.
    if (!save) {
        r.multiple = a.opt_boolean("multiple").value_or(false);
        r.directory = a.opt_boolean("directory").value_or(false);
    } else {
        r.default_path = a.opt_string("defaultPath");
    }
    if (a.has("filters")) {
        r.filters = a.objects("filters", decode_filter);
        if (r.filters.size() > kMaxFilters) a.refuse("filters", "expected at most " + std::to_string(kMaxFilters) + " filters");
    }
    return r;
}

}  // namespace

WindowOptions decode_window_create(const ArgReader& a) {
    WindowOptions o;
    o.label = bounded_text(a, "label", kMaxLabelBytes);
    o.url = a.string("url");
    o.title = a.string("title");
    o.width = window_size(a, "width");
    o.height = window_size(a, "height");
    o.center = a.opt_boolean("center").value_or(false);
    return o;
}

FileDialogRequest decode_open_dialog(const ArgReader& a) { return decode_file_dialog(a, false); }
FileDialogRequest decode_save_dialog(const ArgReader& a) { return decode_file_dialog(a, true); }

ConfirmRequest decode_confirm(const ArgReader& a) {
    ConfirmRequest r;
    r.kind = a.opt_string("kind").value_or("info");
    r.message = a.string("message");
    r.title = a.opt_string("title").value_or(kProductName);
    r.ok_label = a.opt_string("okLabel").value_or("OK");
    r.cancel_label = a.opt_string("cancelLabel").value_or("Cancel");
    return r;
}

EditMenuRequest decode_edit_menu(const ArgReader& a) {
    EditMenuRequest r;
    r.undo = bounded_text(a, "undo", kMaxMenuText);
    r.redo = bounded_text(a, "redo", kMaxMenuText);
    r.can_undo = a.boolean("canUndo");
    r.can_redo = a.boolean("canRedo");
    r.text_field = a.boolean("textField");
    return r;
}

WindowLabel decode_window_label(const ArgReader& a) { return {a.string("label")}; }

std::string decode_link(const ArgReader& a) { return a.string("url"); }

// A missing detail becomes JSON null. The name's prefix is not checked here but in the core's
// handler, so a wrong name fails there with a different error.
BroadcastRequest decode_broadcast(const ArgReader& a) {
    BroadcastRequest r;
    r.name = a.string("name");
    r.detail = a.has("detail") ? a.any("detail") : bridge::Json();
    return r;
}

}  // namespace orb::app::facility
