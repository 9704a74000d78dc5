#include "app/QuorvelApp.h"

int main(int argc, char** argv)
{
    quorvel::CQuorvelApp theApp;
    return theApp.InitInstance(argc, argv);
}
