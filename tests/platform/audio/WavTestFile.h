#pragma once
// Test helpers shared by the audio and PSK tests: a strict reader of the station's
// WAV files, a temporary folder, and the loop that drives a VirtualClock from the
// test thread.

#include "platform/Clock.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::testing {

struct WavContents {
    bool valid = false;
    std::string problem;
    std::vector<std::int16_t> samples;
};

inline std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}

inline std::uint16_t le16(const unsigned char* p)
{
    return std::uint16_t(p[0] | p[1] << 8);
}

// Reads a 16-bit mono 8000 Hz PCM WAV file as a strict reader would: the sizes in the
// header must agree with each other and with the bytes present.
inline WavContents readWav(const std::filesystem::path& path)
{
    WavContents out;
    std::ifstream in(path, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), {});
    auto bad = [&](std::string why) {
        out.problem = std::move(why);
        return out;
    };
    if (b.size() < 44)
        return bad("shorter than a header: " + std::to_string(b.size()) + " bytes");
    if (std::string(b.begin(), b.begin() + 4) != "RIFF" ||
        std::string(b.begin() + 8, b.begin() + 12) != "WAVE")
        return bad("not RIFF/WAVE");
    if (std::string(b.begin() + 12, b.begin() + 16) != "fmt " || le32(&b[16]) != 16)
        return bad("no 16-byte fmt chunk first");
    if (le16(&b[20]) != 1 || le16(&b[22]) != 1 || le32(&b[24]) != 8000 ||
        le32(&b[28]) != 16000 || le16(&b[32]) != 2 || le16(&b[34]) != 16)
        return bad("format is not PCM 16-bit mono 8000 Hz");
    if (std::string(b.begin() + 36, b.begin() + 40) != "data")
        return bad("no data chunk after fmt");
    std::uint32_t dataBytes = le32(&b[40]);
    if (le32(&b[4]) != 36 + dataBytes)
        return bad("RIFF size disagrees with data size");
    if (dataBytes % 2 != 0 || 44 + std::uint64_t(dataBytes) > b.size())
        return bad("data size " + std::to_string(dataBytes) + " does not fit the file");
    out.samples.resize(dataBytes / 2);
    for (std::size_t i = 0; i < out.samples.size(); ++i)
        out.samples[i] = static_cast<std::int16_t>(le16(&b[44 + 2 * i]));
    out.valid = true;
    return out;
}

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Advances `clock` from sleeper to sleeper until `done()` holds. Returns false when
// nothing is scheduled any more, when the next deadline lies past `limit`, or when a
// participant stays busy for 10 s of real time.
//
// A sleeper that advanceTo() has woken still counts as idle until it has left
// sleepUntil(), so the loop first lets every due sleeper get going; only then does
// "all participants idle" mean that they have finished their work.
inline bool driveUntil(platform::VirtualClock& clock, const std::function<bool()>& done,
                       platform::Nanos limit = 3600 * platform::kNanosPerSecond)
{
    using namespace platform;
    while (!done()) {
        if (clock.nextSleeperDeadline() <= clock.monotonicNs()) {
            std::this_thread::yield();
            continue;
        }
        if (!clock.waitUntilParticipantsIdle(10 * kNanosPerSecond))
            return false;
        if (done())
            return true;
        Nanos next = clock.nextSleeperDeadline();
        if (next == kForever || next > limit)
            return false;
        clock.advanceTo(next);
    }
    return true;
}

}  // namespace quorvel::testing
