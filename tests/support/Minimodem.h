#pragma once
// Debian's minimodem as the outside decoder of the station's tones: it reads a
// WAV file and prints the text it decodes.

#include <cstdio>
#include <filesystem>
#include <string>

namespace quorvel::testing {

// Runs "minimodem --rx -q -f <wav> <args>" and returns its output. `args` are
// the modem's options and speed, for instance "-M 2125 -S 2295 --stopbits
// 1.0 rtty".
inline std::string minimodemDecode(const std::filesystem::path& wav, const std::string& args)
{
    const std::string command = "minimodem --rx -q -f '" + wav.string() + "' " + args + " 2>/dev/null";
    std::FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return "(minimodem could not be started)";
    std::string out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

}  // namespace quorvel::testing
