#include "platform/Asker.h"

#include <QProcess>
#include <QString>

#include <unistd.h>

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

bool openWithDesktop(const std::string& path, std::function<void(const std::string& reason)> onFailure)
{
    // The path is one argument, never seen by a shell. xdg-open hands the file
    // to the desktop's program and ends; its chatter goes to us, not to the
    // terminal, and a failure is reported in one line.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    // In a session of its own: a console program that it starts finds no
    // terminal to take (xdg-open then shows it in the terminal emulator), and
    // never runs hidden on the station's.
    process->setChildProcessModifier([] { ::setsid(); });
    auto report = [process, onFailure](const std::string& reason) {
        if (onFailure)
            onFailure(reason);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [process, report](int code, QProcess::ExitStatus) {
        if (code == 0) {
            process->deleteLater();
            return;
        }
        // The first line that says something is the reason.
        std::string reason;
        for (const QByteArray& line : process->readAll().split('\n')) {
            const QByteArray text = line.trimmed();
            if (!text.isEmpty()) {
                reason = text.toStdString();
                break;
            }
        }
        if (reason.empty())
            reason = "xdg-open ended with status " + std::to_string(code);
        report(reason);
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report("xdg-open cannot be started: " + process->errorString().toStdString());
    });
    process->start(QStringLiteral("xdg-open"), {QString::fromLocal8Bit(path.c_str())});
    return true;
}

}  // namespace quorvel::platform
