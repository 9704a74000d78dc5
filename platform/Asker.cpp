#include "platform/Asker.h"

#include <QProcess>
#include <QString>

#include <cstdio>

namespace quorvel::platform {

BoxAnswer DefaultAsker::ask(const std::string& text, const std::string& caption, BoxButtons,
                            BoxAnswer defaultAnswer)
{
    std::string line = "Message box \"" + caption + "\": " + text;
    std::fprintf(stderr, "%s\n", line.c_str());
    if (report_)
        report_(line);
    return defaultAnswer;
}

bool openWithDesktop(const std::string& path)
{
    // startDetached double-forks: the viewer is never our child to reap, and the
    // path is one argument, never seen by a shell.
    return QProcess::startDetached(QStringLiteral("xdg-open"),
                                   {QString::fromLocal8Bit(path.c_str())});
}

}  // namespace quorvel::platform
