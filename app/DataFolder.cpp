/*
 * Checks names against the data folder and copies files into it without replacing anything.
 * isReadableFileIn first passes the name through isSafeRelativeName and only then touches the
 * filesystem. CopyFileNoOverwrite tests the target, opens and checks the source, then hands the
 * open descriptor to platform::copyFileWhole in KeepExisting mode. It maps that result onto the
 * header's return codes.
 */
#include "app/DataFolder.h"

#include "platform/UniqueFd.h"
#include "platform/files/WholeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvel {

bool isSafeRelativeName(const std::string& name)
{
    // An empty name, a leading '/' or any backslash anywhere fails before the parts are examined.
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos)
        return false;
    std::size_t start = 0;
    // Splits on '/' and rejects a part that is exactly "..": "a/../b" fails, while "a//b" and "a/"
    // pass with empty parts. The `<=` lets a trailing slash yield its empty last part.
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
    // lstat does not follow links, so a dangling symbolic link at the target also counts as
    // existing and gives -4.
    if (::lstat(target.c_str(), &st) == 0)
        return -4;
    const platform::UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    // Directories, devices and other non-regular sources give -2.
    if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return -2;
    bool readFailed = false;
    const auto result = platform::copyFileWhole(
        in.get(), target, {platform::WholeFileMode::KeepExisting, 0644}, &readFailed);
    switch (result) {
    case platform::WholeFileResult::Written: return 0;
    case platform::WholeFileResult::Exists: return -4;
    // A failed write is blamed on the source when copyFileWhole reported a read failure.
    case platform::WholeFileResult::WriteFailed: return readFailed ? -2 : -3;
    case platform::WholeFileResult::PlaceFailed: return -3;
    }
    return -3;
}

std::string SpacesToUnderscores(const std::string& source)
{
    std::string out = source;
    for (char& c : out)
        if (c == ' ')
            c = '_';
    return out;
}

bool isReadableFileIn(const std::string& folder, const std::string& name)
{
    if (!isSafeRelativeName(name))
        return false;
    struct stat info{};
    // `folder` must end in '/', and stat follows links, so a link to a readable plain file passes.
    const std::string path = folder + name;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return ::access(path.c_str(), R_OK) == 0;
}

}  // namespace quorvel
