#!/usr/bin/python3
"""The native Edit menu's Undo and Redo items as the accessibility bus shows
them (what a screen reader reads): their labels and whether they can be chosen.

    edit_menu_items.py UNDO_LABEL UNDO_ON REDO_LABEL REDO_ON [SECONDS]

UNDO_ON and REDO_ON are 1 (can be chosen) or 0 (greyed out). Waits up to
SECONDS (default 15) for the items to read so, since the page updates the menu
after its document changes; prints what they read and exits 0 when they match.
Needs the system's GObject bindings (Debian's python3-gi, gir1.2-atspi-2.0) and
a session bus with the accessibility bus (dbus-run-session starts both).
"""
import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

APP_NAME = "orbelune-design"
# The main window's title ends with the product name; before it stand the
# project's name and, while there are unsaved changes, a mark.
WINDOW_TITLE = "Orbelune Design"
MENU_TITLE = "Edit"


def children(node):
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            yield child


def find(node, role, name, depth=0):
    """The first node below `node` (breadth of a menu bar, not into the page) with this role and name."""
    for child in children(node):
        if child.get_role_name() == role and child.get_name() == name:
            return child
        # The page's own tree is large and never holds the native menu.
        if depth < 4 and child.get_role_name() not in ("document web", "scroll pane"):
            found = find(child, role, name, depth + 1)
            if found is not None:
                return found
    return None


def edit_items():
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app.get_name() != APP_NAME:
            continue
        for window in children(app):
            if window.get_role_name() != "frame" or not (window.get_name() or "").endswith(WINDOW_TITLE):
                continue
            menu = find(window, "menu", MENU_TITLE)
            if menu is None:
                continue
            items = [c for c in children(menu) if c.get_role_name() == "menu item"][:2]
            return [(c.get_name(), c.get_state_set().contains(Atspi.StateType.SENSITIVE)) for c in items]
    return None


def main():
    if len(sys.argv) not in (5, 6):
        print(__doc__, file=sys.stderr)
        return 2
    wanted = [(sys.argv[1], sys.argv[2] == "1"), (sys.argv[3], sys.argv[4] == "1")]
    deadline = time.monotonic() + (float(sys.argv[5]) if len(sys.argv) == 6 else 15.0)
    seen = None
    while True:
        try:
            seen = edit_items()
        except GLib.Error as err:  # the window may be rebuilding its tree
            seen = f"not readable: {err}"
        if seen == wanted or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    show = lambda items: items if isinstance(items, str) or items is None else ", ".join(f"{n!r} {'on' if s else 'off'}" for n, s in items)
    print(f"Edit menu: {show(seen)}" + ("" if seen == wanted else f" (wanted {show(wanted)})"))
    return 0 if seen == wanted else 1


if __name__ == "__main__":
    sys.exit(main())
