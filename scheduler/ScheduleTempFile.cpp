#include "scheduler/ScheduleTempFile.h"

#include "platform/files/WholeFile.h"

#include <mutex>

namespace quorvel {

namespace {

std::mutex& appendMutex()
{
    static std::mutex m;
    return m;
}

bool isControl(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string printable(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        if (isControl(static_cast<unsigned char>(c)))
            c = '?';
    }
    return out;
}

}  // namespace

bool IsPlainDataFileName(std::string_view name)
{
    if (name.empty() || name.front() == '$' || name == "." || name == "..")
        return false;
    for (const char ch : name) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == ' ' || isControl(c) || c == '/' || c == '\\')
            return false;
    }
    return true;
}

bool AppendScheduleTemp(const std::string& dataPath, std::string_view name,
                        const std::function<void(std::string_view)>& log)
{
    return AppendScheduleTemp(dataPath, std::vector<std::string>{std::string(name)}, log).front();
}

std::vector<bool> AppendScheduleTemp(const std::string& dataPath, const std::vector<std::string>& names,
                                     const std::function<void(std::string_view)>& log)
{
    std::vector<bool> added(names.size(), false);
    std::string lines;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (!IsPlainDataFileName(names[i])) {
            log("AppendScheduleTemp : Refused file name \"" + printable(names[i]) + "\"");
            continue;
        }
        lines += names[i] + '\n';
        added[i] = true;
    }
    if (lines.empty())
        return added;
    const std::string path = dataPath + "schedule_temp.lst";

    bool ok = false;
    {
        // Not held while logging: the log may wait for the user-interface thread.
        std::lock_guard lock(appendMutex());
        std::string content;
        bool missing = false;
        ok = platform::readFileWhole(path, content, &missing) || missing;
        if (ok) {
            if (!content.empty() && content.back() != '\n')
                content.push_back('\n');
            content += lines;
            ok = platform::writeFileWhole(path, content) == platform::WholeFileResult::Written;
        }
    }
    if (!ok) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (added[i])
                log("Unable to open schedule_temp.lst file for " + names[i]);
            added[i] = false;
        }
    }
    return added;
}

}  // namespace quorvel
