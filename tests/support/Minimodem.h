#pragma once
// Debian's minimodem as the outside decoder of the station's tones: it reads a
// WAV file and prints the text it decodes.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvel::testing {

// Runs "minimodem --rx -q -f <wav> <args>" and returns its output. `args` are
// the modem's options and speed, for instance "-M 2125 -S 2295 --stopbits
// 1.0 rtty". A decoder that is missing, or that cannot read the file, fails
// the calling test: a check that the text is NOT read must never pass for want
// of a decoder (scripts/setup.sh installs it).
inline std::string minimodemDecode(const std::filesystem::path& wav, const std::string& args)
{
    const std::string command = "minimodem --rx -q -f '" + wav.string() + "' " + args + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) {
        ADD_FAILURE() << "minimodem could not be started";
        return "";
    }
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    const int status = ::pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        ADD_FAILURE() << "minimodem did not read " << wav << ": "
                      << (!WIFEXITED(status)             ? std::string("it ended by a signal")
                          : WEXITSTATUS(status) == 127 ? std::string("it is not installed")
                                                       : "exit status " + std::to_string(WEXITSTATUS(status)));
    }
    return out;
}

}  // namespace quorvel::testing
