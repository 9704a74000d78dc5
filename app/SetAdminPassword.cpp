#include "app/SetAdminPassword.h"

#include "servers/AdminPassword.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

namespace quorvel {

namespace {

// One line of standard input, without its line end; the terminal does not
// echo it. False at the end of the input.
bool readSecretLine(const char* prompt, bool terminal, std::string& line)
{
    termios saved{};
    if (terminal) {
        std::fputs(prompt, stderr);
        std::fflush(stderr);
        if (::tcgetattr(STDIN_FILENO, &saved) == 0) {
            termios quiet = saved;
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return got;
}

}  // namespace

int setAdminPasswordCommand()
{
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    std::string password;
    if (!readSecretLine("ADMIN password: ", terminal, password) || password.empty()) {
        std::fputs("Quorvel: no password given; the ADMIN password is unchanged\n", stderr);
        return 1;
    }
    if (terminal) {
        std::string again;
        if (!readSecretLine("The same again: ", terminal, again) || again != password) {
            std::fputs("Quorvel: the two entries differ; the ADMIN password is unchanged\n", stderr);
            return 1;
        }
    }
    std::string error;
    if (!servers::writeAdminPasswordHash(servers::kAdminHashFile, password, servers::HashCost::Interactive,
                                         &error)) {
        std::fprintf(stderr, "Quorvel: cannot write %s (%s); the ADMIN password is unchanged\n",
                     servers::kAdminHashFile, error.c_str());
        return 1;
    }
    std::printf("Quorvel: ADMIN password set; its hash is in %s\n", servers::kAdminHashFile);
    return 0;
}

}  // namespace quorvel
