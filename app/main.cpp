#include "app/QuorvelApp.h"
#include "app/SetAdminPassword.h"

#include <cstring>

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--set-admin-password") == 0)
        return quorvel::setAdminPasswordCommand();
    quorvel::CQuorvelApp theApp;
    return theApp.InitInstance(argc, argv);
}
