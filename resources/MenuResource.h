#pragma once
// Menu resource 133 of the main window, as data: captions exactly as the
// operators know them (double blanks and capitals included).

#include <span>

namespace quorvel::resources {

struct MenuItem {
    enum Kind { Command, Separator, PopupBegin, PopupEnd };
    Kind kind;
    unsigned id;           // Command only
    const char* caption;   // Command and PopupBegin
    bool checked = false;  // checked in the resource
    // Shows a check mark: an option toggle or one of a group of choices. Plain
    // commands have none.
    bool checkable = false;
};

// The menu bar, flattened: popups open with PopupBegin and close with PopupEnd;
// a Command outside any popup is a top-level command item.
std::span<const MenuItem> mainMenu();

}  // namespace quorvel::resources
