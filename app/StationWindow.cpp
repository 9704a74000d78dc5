/*
 * Two helpers for every window: the operator's text editor on a file with a start failure logged,
 * and an immediate process end.
 */
#include "app/StationWindow.h"

#include "platform/DesktopEditor.h"

#include <cstdio>
#include <cstdlib>

namespace quorvel {

void openInOutsideEditor(const std::string& path, const std::function<void(const std::string&)>& log)
{
    platform::openInTextEditor(path, [log, path](const std::string& reason) {
        log("OpenInEditor : Cannot open \"" + path + "\": " + reason);
    });
}

void endProcess(int status)
{
    // _Exit runs no exit handlers, so buffered output is flushed first.
    std::fflush(nullptr);
    std::_Exit(status);
}

}  // namespace quorvel
