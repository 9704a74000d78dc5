#pragma once
// CQuorvelApp: the application object. InitInstance builds the main window,
// runs it until it closes, and returns the process's exit status.

#include <string>

namespace quorvel {

// What `quorvel --help` prints: how the program is started and what it reads.
std::string usageText();

// --help or -h.
bool isHelpArgument(const char* argument);

class CQuorvelApp {
public:
    // The arguments that Qt does not take are --help and -h (the usage on
    // standard output, status 0) or refused (the usage on standard error,
    // status 2), before anything is made or listened on.
    int InitInstance(int argc, char** argv);
};

}  // namespace quorvel
