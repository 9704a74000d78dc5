/*
 * Reads a new ADMIN password from standard input and writes its hash to a file in the process's
 * working folder. readSecretLine prompts on standard error and turns terminal echo off for one
 * line. setAdminPasswordCommand resolves the hash path and warns when no Quorvel.ini is present.
 * It then reads the password, plus a confirmation on a terminal, rejects blank-only input, and
 * passes the text to servers::writeAdminPasswordHash. Every refusal or failure returns exit status
 * 1 and leaves the stored hash alone; success returns 0.
 */
#include "app/SetAdminPassword.h"

#include "servers/AdminPassword.h"

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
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
            // Clearing ECHO hides the typed characters, while ECHONL still echoes the Enter key,
            // so the next prompt starts on a fresh line.
            quiet.c_lflag &= ~tcflag_t(ECHO);
            quiet.c_lflag |= ECHONL;
            ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
        }
    }
    // At end of input getline fails; echo is still restored below before returning false.
    const bool got = static_cast<bool>(std::getline(std::cin, line));
    if (terminal)
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
    // Input with Windows line ends, such as "secret\r", is stored as "secret".
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return got;
}

// An empty password, or one of blanks only, is no password.
bool onlyBlanks(const std::string& password)
{
    // Both "" and " \t " have no other character, so find_first_not_of gives npos and they count
    // as blank.
    return password.find_first_not_of(" \t") == std::string::npos;
}

}  // namespace

int setAdminPasswordCommand()
{
    std::error_code error;
    const std::filesystem::path folder = std::filesystem::current_path(error);
    // If the working folder cannot be found, the bare file name is used as a relative path.
    const std::string hashPath = error ? std::string(servers::kAdminHashFile)
                                       : (folder / servers::kAdminHashFile).string();
    // The station reads the hash in its working folder only.
    if (::access("Quorvel.ini", F_OK) != 0)
        std::fprintf(stderr,
                     "Quorvel: warning: no Quorvel.ini in %s: probably not a station's working folder (a "
                     "station reads %s in its own)\n",
                     error ? "." : folder.c_str(), servers::kAdminHashFile);
    // Piped input gets no prompt, keeps its echo settings and is read only once.
    const bool terminal = ::isatty(STDIN_FILENO) != 0;
    std::string password;
    if (!readSecretLine("ADMIN password: ", terminal, password) || onlyBlanks(password)) {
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
    std::string writeError;
    // writeError is filled by the writer and shown in the message when the write fails.
    if (!servers::writeAdminPasswordHash(hashPath, password, servers::HashCost::Interactive, &writeError)) {
        std::fprintf(stderr, "Quorvel: cannot write %s (%s); the ADMIN password is unchanged\n", hashPath.c_str(),
                     writeError.c_str());
        return 1;
    }
    std::printf("Quorvel: ADMIN password set; its hash is in %s\n", hashPath.c_str());
    return 0;
}

}  // namespace quorvel
