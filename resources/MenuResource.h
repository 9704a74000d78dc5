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
    bool enabled = true;
};

// The menu bar, flattened: popups open with PopupBegin and close with PopupEnd;
// a Command outside any popup is a top-level command item.
std::span<const MenuItem> mainMenu();

}  // namespace quorvel::resources
