#include "platform/audio/WavFileSink.h"

#include "platform/files/WriteAll.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quorvel::platform {

namespace {

// The data chunk may not grow past what the 32-bit RIFF sizes can state.
constexpr std::uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

void putLe16(unsigned char* p, std::uint32_t v)
{
    p[0] = static_cast<unsigned char>(v & 0xFF);
    p[1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

void putLe32(unsigned char* p, std::uint32_t v)
{
    putLe16(p, v & 0xFFFF);
    putLe16(p + 2, v >> 16);
}

std::array<unsigned char, WavFileSink::kHeaderBytes> makeHeader(std::uint32_t dataBytes)
{
    std::array<unsigned char, WavFileSink::kHeaderBytes> h{};
    std::memcpy(&h[0], "RIFF", 4);
    putLe32(&h[4], 36 + dataBytes);
    std::memcpy(&h[8], "WAVE", 4);
    std::memcpy(&h[12], "fmt ", 4);
    putLe32(&h[16], 16);                          // fmt chunk size
    putLe16(&h[20], 1);                           // PCM
    putLe16(&h[22], 1);                           // mono
    putLe32(&h[24], kAudioSampleRateHz);
    putLe32(&h[28], kAudioSampleRateHz * 2);      // bytes per second
    putLe16(&h[32], 2);                           // bytes per frame
    putLe16(&h[34], 16);                          // bits per sample
    std::memcpy(&h[36], "data", 4);
    putLe32(&h[40], dataBytes);
    return h;
}

std::string_view asChars(const unsigned char* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace

std::unique_ptr<WavFileSink> WavFileSink::open(const std::string& path, Clock& clock,
                                               std::string* error)
{
    // The new file is made beside the old one and renamed over it, so the name always
    // stands for a valid WAV, and an earlier sink still writing to the old file cannot
    // touch the new one.
    std::string temporary = path + ".XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = "cannot create WAV file \"" + path + "\": " + std::strerror(errno);
        return nullptr;
    }
    auto header = makeHeader(0);
    if (fchmod(fd, 0644) != 0 || !writeAll(fd, asChars(header.data(), header.size()), 0) ||
        rename(temporary.c_str(), path.c_str()) != 0) {
        if (error)
            *error = "cannot create WAV file \"" + path + "\": " + std::strerror(errno);
        ::close(fd);
        unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<WavFileSink>(new WavFileSink(fd, path, clock));
}

WavFileSink::WavFileSink(int fd, std::string path, Clock& clock)
    : fd_(fd), path_(std::move(path)), clock_(clock)
{
}

WavFileSink::~WavFileSink()
{
    close();
}

bool WavFileSink::write(const std::int16_t* samples, std::size_t count)
{
    if (fd_ < 0)
        return fail("write to a closed WAV file");
    if (count == 0)
        return true;

    Nanos now = clock_.monotonicNs();
    if (!stretchOpen_ || now > dueTime(stretchSamples_)) {
        // A new stretch: the first sample plays now. Coming late inside a stretch is
        // what a sound card calls an underrun.
        if (stretchOpen_)
            ++underruns_;
        stretchOpen_ = true;
        stretchStartNs_ = now;
        stretchSamples_ = 0;
    }

    // Samples go into the file no more than kLeadNs before they are due; what does not
    // fit yet waits until the file is only kLeadNs - kRefillNs ahead of the clock.
    while (count > 0) {
        Nanos room = clock_.monotonicNs() + kLeadNs - dueTime(stretchSamples_);
        std::size_t fits = room > 0 ? std::size_t(room / kAudioNanosPerSample) : 0;
        if (fits == 0) {
            clock_.sleepUntil(dueTime(stretchSamples_) - (kLeadNs - kRefillNs));
            continue;
        }
        std::size_t n = std::min(fits, count);
        if (!appendSamples(samples, n))
            return false;
        stretchSamples_ += n;
        samples += n;
        count -= n;
    }
    return true;
}

bool WavFileSink::drain()
{
    if (fd_ < 0)
        return fail("drain of a closed WAV file");
    if (stretchOpen_) {
        Nanos end = dueTime(stretchSamples_);
        if (end > clock_.monotonicNs())
            clock_.sleepUntil(end);
        stretchOpen_ = false;
    }
    return true;
}

void WavFileSink::close()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    fd_ = -1;
}

bool WavFileSink::appendSamples(const std::int16_t* samples, std::size_t count)
{
    std::uint64_t bytes = std::uint64_t(count) * 2;
    if (samplesInFile_ * 2 + bytes > kMaxDataBytes)
        return fail("WAV file \"" + path_ + "\" is full (4 GiB)");

    std::vector<unsigned char> le(bytes);
    for (std::size_t i = 0; i < count; ++i)
        putLe16(&le[2 * i], static_cast<std::uint16_t>(samples[i]));
    // Samples first, sizes after: a reader between the two sees a shorter, valid file.
    if (!writeAll(fd_, asChars(le.data(), le.size()), off_t(kHeaderBytes + samplesInFile_ * 2)))
        return fail("cannot write WAV file \"" + path_ + "\": " + std::strerror(errno));
    samplesInFile_ += count;
    return updateHeader();
}

bool WavFileSink::updateHeader()
{
    // The whole header in one write, so both size fields change together.
    auto header = makeHeader(static_cast<std::uint32_t>(samplesInFile_ * 2));
    if (!writeAll(fd_, asChars(header.data(), header.size()), 0))
        return fail("cannot update WAV header of \"" + path_ + "\": " + std::strerror(errno));
    return true;
}

bool WavFileSink::fail(const std::string& what)
{
    error_ = what;
    return false;
}

}  // namespace quorvel::platform
