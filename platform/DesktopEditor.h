#pragma once
// The operator's text editor, as the desktop names it: the handler of plain
// text (xdg-mime query default text/plain).
//
// A handler that runs in a terminal (its desktop entry says Terminal=true,
// as a console editor's does) is opened in the desktop's terminal emulator
// (x-terminal-emulator -e ...); where there is none, or no display to show it
// on, nothing is started and the caller hears at once that no graphical
// editor is set. Any other handler, and a desktop that names none, goes
// through xdg-open (openWithDesktop). Nothing started here can take the
// terminal that the station was started from: a console editor never runs
// hidden, holding its file, until someone kills it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::platform {

// What starting a desktop entry needs of its [Desktop Entry] group.
struct DesktopEntry {
    std::string name;      // Name=
    std::string exec;      // Exec=, its string escapes undone
    std::string icon;      // Icon=
    bool terminal = false; // Terminal=true
};

// The [Desktop Entry] group of a desktop file's text; nothing when the text
// has no such group or the group no Exec key.
std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text);

// The program and arguments of an Exec line with `file` in place of its file
// codes (%f %F %u %U; the file is appended when there is none), %c the
// entry's name, %k `location`, %i "--icon <icon>", %% a '%', and the other
// codes left out. Arguments in double quotes keep their blanks; '\' escapes
// '"', '`', '$' and '\' there. Nothing when the line is empty or a quote is
// left open.
std::optional<std::vector<std::string>> DesktopExecArguments(const DesktopEntry& entry, const std::string& file,
                                                             const std::string& location = {});

// The path of desktop entry `id` ("vim.desktop") in the applications folders
// of $XDG_DATA_HOME (else ~/.local/share) and then of $XDG_DATA_DIRS (else
// /usr/local/share:/usr/share); "kde-kate.desktop" is also found as
// kde/kate.desktop. Nothing when no folder holds it.
std::optional<std::string> FindDesktopFile(const std::string& id);

// Starts the desktop's handler for a file (xdg-open) with an argument vector,
// never through a shell, and returns at once (true). Its output is kept, not
// printed: when it cannot be started or fails, `onFailure` gets one line
// saying why, later, on the user-interface thread. User-interface thread only.
bool openWithDesktop(const std::string& path, std::function<void(const std::string& reason)> onFailure = {});

// Opens `path` in the text editor and returns at once. `onFailure` gets one
// line saying why when nothing could be opened, later, on the user-interface
// thread. User-interface thread only.
void openInTextEditor(const std::string& path, std::function<void(const std::string& reason)> onFailure = {});

// How many of the programs started here have not ended yet (an editor that
// the operator still has open, for one). User-interface thread only.
int desktopProgramsRunning();

}  // namespace quorvel::platform
