// The shell facilities: the requests a page makes of its host besides the
// core's commands (host name, version, UI store, recovery files, broadcast,
// restart, update check, dialogs, windows, links, the Edit menu). They go
// through the dispatcher like commands, decoded by the same argument reader.
// The core registers the ones it answers itself; each front end registers the
// ones it provides and, through Core::lacks, a clear error for the rest.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "bridge/args.h"

namespace orb::app::facility {

inline constexpr const char* kPrefix = "shell:";

// Answered by the core in every front end.
inline constexpr const char* kHostName = "shell:host_name";
inline constexpr const char* kVersion = "shell:version";
inline constexpr const char* kStoreLoad = "shell:store_load";
inline constexpr const char* kStoreSet = "shell:store_set";
inline constexpr const char* kBroadcast = "shell:broadcast";
inline constexpr const char* kRecoveryWrite = "shell:recovery_write";
inline constexpr const char* kRecoveryList = "shell:recovery_list";
inline constexpr const char* kRecoveryRemove = "shell:recovery_remove";
inline constexpr const char* kUpdateCheck = "shell:update_check";
inline constexpr const char* kUpdateInstall = "shell:update_install";
inline constexpr const char* kStartupFile = "shell:startup_file";
inline constexpr const char* kRestart = "shell:restart";
inline constexpr const char* kRemoteCoordinatorStart = "shell:remote_coordinator_start";
inline constexpr const char* kRemoteCoordinatorStop = "shell:remote_coordinator_stop";

// Answered by a front end with windows (the desktop); browser mode's pages
// answer these themselves.
inline constexpr const char* kOpenDialog = "shell:open_dialog";
inline constexpr const char* kSaveDialog = "shell:save_dialog";
inline constexpr const char* kConfirm = "shell:confirm";
inline constexpr const char* kWindowCreate = "shell:window_create";
inline constexpr const char* kWindowExists = "shell:window_exists";
inline constexpr const char* kWindowClose = "shell:window_close";
inline constexpr const char* kWindowFocus = "shell:window_focus";
inline constexpr const char* kOpenLink = "shell:open_link";
inline constexpr const char* kEditMenu = "shell:edit_menu";

inline constexpr std::array kWindowFacilities = {kOpenDialog,   kSaveDialog,  kConfirm,   kWindowCreate, kWindowExists,
                                                 kWindowClose, kWindowFocus, kOpenLink, kEditMenu};

// "shell:broadcast" re-emits {name, detail} to every window as this event; names must start with the prefix.
inline constexpr const char* kBroadcastEvent = "shell:ui_broadcast";
inline constexpr const char* kBroadcastPrefix = "orbelune:";
inline constexpr std::size_t kBroadcastNameMax = 128;

// Bounds on what a page may ask of the window system.
inline constexpr double kMaxWindowSize = 16384;  // pixels, either side
inline constexpr std::size_t kMaxLabelBytes = 128;
inline constexpr std::size_t kMaxMenuText = 200;
inline constexpr std::size_t kMaxFilters = 64;
inline constexpr std::size_t kMaxFilterExtensions = 64;
inline constexpr std::size_t kMaxExtensionBytes = 32;

// How a window is made. The page gives all but `with_menu`, which only the
// main window has.
struct WindowOptions {
    std::string label;
    std::string url;
    std::string title;
    int width = 800;
    int height = 600;
    bool center = false;
    bool with_menu = false;
};

struct FileFilter {
    std::string name;
    std::vector<std::string> extensions;  // without the dot
};

struct FileDialogRequest {
    bool save = false;
    std::string title;
    bool multiple = false;
    bool directory = false;
    std::vector<FileFilter> filters;
    std::optional<std::string> default_path;  // save only
};

struct ConfirmRequest {
    std::string kind;  // "info", "warning" or "error"
    std::string message;
    std::string title;
    std::string ok_label;
    std::string cancel_label;
};

struct EditMenuRequest {
    std::string undo, redo;
    bool can_undo = false, can_redo = false;
    bool text_field = false;
};

struct WindowLabel {
    std::string label;
};

struct BroadcastRequest {
    std::string name;
    bridge::Json detail;
};

// Each throws bridge::ArgError naming the key, before anything is created.
WindowOptions decode_window_create(const bridge::ArgReader& a);
FileDialogRequest decode_open_dialog(const bridge::ArgReader& a);
FileDialogRequest decode_save_dialog(const bridge::ArgReader& a);
ConfirmRequest decode_confirm(const bridge::ArgReader& a);
EditMenuRequest decode_edit_menu(const bridge::ArgReader& a);
WindowLabel decode_window_label(const bridge::ArgReader& a);
std::string decode_link(const bridge::ArgReader& a);
BroadcastRequest decode_broadcast(const bridge::ArgReader& a);

}  // namespace orb::app::facility
