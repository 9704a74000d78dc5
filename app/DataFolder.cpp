#include "app/DataFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace quorvel {

bool isSafeRelativeName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = name.find('/', start);
        const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (part == "..")
            return false;
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

int CopyFileNoOverwrite(const std::string& source, const std::string& target)
{
    if (source.empty() || target.empty())
        return -1;
    struct stat st{};
    if (::lstat(target.c_str(), &st) == 0)
        return -4;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0)
        return -2;
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(in);
        return -2;
    }
    // Write a temporary file beside the target, then link it into place: link()
    // never replaces an existing name, so a file that appeared meanwhile survives.
    std::string temp = target + ".XXXXXX";
    const int out = ::mkstemp(temp.data());
    if (out < 0) {
        ::close(in);
        return -3;
    }
    int result = 0;
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(in, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            result = -2;
            break;
        }
        ssize_t done = 0;
        while (done < n) {
            const ssize_t w = ::write(out, buffer + done, std::size_t(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                result = -3;
                break;
            }
            done += w;
        }
        if (result != 0)
            break;
    }
    ::close(in);
    if (::fsync(out) != 0 && result == 0)
        result = -3;
    if (::close(out) != 0 && result == 0)
        result = -3;
    ::fchmodat(AT_FDCWD, temp.c_str(), 0644, 0);
    if (result == 0 && ::link(temp.c_str(), target.c_str()) != 0)
        result = errno == EEXIST ? -4 : -3;
    ::unlink(temp.c_str());
    return result;
}

std::string SpacesToUnderscores(const std::string& source)
{
    std::string out = source;
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

}  // namespace quorvel
