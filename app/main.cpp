#include "app/QuorvelApp.h"
#include "app/SetAdminPassword.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--set-admin-password") == 0)
        return quorvel::setAdminPasswordCommand();
    // The usage needs no display; with Qt's options beside it, InitInstance
    // prints it once Qt has taken them.
    if (argc == 2 && quorvel::isHelpArgument(argv[1])) {
        std::fputs(quorvel::usageText().c_str(), stdout);
        return 0;
    }
    quorvel::CQuorvelApp theApp;
    return theApp.InitInstance(argc, argv);
}
