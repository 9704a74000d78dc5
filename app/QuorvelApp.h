#pragma once
// CQuorvelApp: the application object. InitInstance builds the main window,
// runs it until it closes, and returns the process's exit status.

namespace quorvel {

class CQuorvelApp {
public:
    int InitInstance(int argc, char** argv);
};

}  // namespace quorvel
