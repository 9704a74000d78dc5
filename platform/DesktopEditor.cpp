#include "platform/DesktopEditor.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <utility>

namespace quorvel::platform {

namespace {

// A desktop file's string value with its escapes (\s \n \t \r \\) undone.
std::string unescapeValue(std::string_view value)
{
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out.push_back(value[i]);
            continue;
        }
        switch (value[++i]) {
        case 's': out.push_back(' '); break;
        case 'n': out.push_back('\n'); break;
        case 't': out.push_back('\t'); break;
        case 'r': out.push_back('\r'); break;
        case '\\': out.push_back('\\'); break;
        default:
            out.push_back('\\');
            out.push_back(value[i]);
        }
    }
    return out;
}

std::string_view trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

// The Exec line's words: blanks separate them, double quotes keep blanks, and
// '\' escapes '"', '`', '$' and '\' within quotes.
std::optional<std::vector<std::string>> splitExec(std::string_view exec)
{
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    bool quoted = false;
    for (std::size_t i = 0; i < exec.size(); ++i) {
        const char c = exec[i];
        if (quoted) {
            if (c == '"') {
                quoted = false;
            } else if (c == '\\' && i + 1 < exec.size() &&
                       (exec[i + 1] == '"' || exec[i + 1] == '`' || exec[i + 1] == '$' || exec[i + 1] == '\\')) {
                word.push_back(exec[++i]);
            } else {
                word.push_back(c);
            }
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '"') {
            quoted = true;
            inWord = true;
        } else {
            word.push_back(c);
            inWord = true;
        }
    }
    if (quoted)
        return std::nullopt;
    if (inWord)
        words.push_back(std::move(word));
    if (words.empty())
        return std::nullopt;
    return words;
}

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// The programs started here that have not ended yet (desktopProgramsRunning).
int programsRunning = 0;  // user-interface thread only

// A process that takes no terminal: it runs in a session of its own, so
// neither it nor anything it starts can open the station's terminal, and its
// input is empty. Its output is kept for the failure line.
QProcess* detachedFromTerminal()
{
    auto* process = new QProcess;
    ++programsRunning;
    QObject::connect(process, &QObject::destroyed, [] { --programsRunning; });
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setChildProcessModifier([] { ::setsid(); });
    return process;
}

}  // namespace

std::optional<DesktopEntry> ParseDesktopEntry(std::string_view text)
{
    DesktopEntry entry;
    bool inGroup = false;
    bool hasExec = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = trim(text.substr(start, end - start));
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        if (line.front() == '[') {
            inGroup = line == "[Desktop Entry]";
            continue;
        }
        if (!inGroup)
            continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        const std::string_view key = trim(line.substr(0, equals));
        const std::string value = unescapeValue(trim(line.substr(equals + 1)));
        if (key == "Exec") {
            entry.exec = value;
            hasExec = true;
        } else if (key == "Name") {
            entry.name = value;
        } else if (key == "Icon") {
            entry.icon = value;
        } else if (key == "Terminal") {
            entry.terminal = value == "true";
        }
    }
    if (!hasExec)
        return std::nullopt;
    return entry;
}

std::optional<std::vector<std::string>> DesktopExecArguments(const DesktopEntry& entry, const std::string& file,
                                                             const std::string& location)
{
    const auto words = splitExec(entry.exec);
    if (!words)
        return std::nullopt;
    std::vector<std::string> out;
    bool fileGiven = false;
    for (const std::string& word : *words) {
        // Codes that stand for whole arguments.
        if (word == "%i") {
            if (!entry.icon.empty()) {
                out.push_back("--icon");
                out.push_back(entry.icon);
            }
            continue;
        }
        std::string expanded;
        bool dropped = false;
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (word[i] != '%' || i + 1 == word.size()) {
                expanded.push_back(word[i]);
                continue;
            }
            const char code = word[++i];
            switch (code) {
            case 'f': case 'F': case 'u': case 'U':
                expanded += file;
                fileGiven = true;
                break;
            case 'c': expanded += entry.name; break;
            case 'k': expanded += location; break;
            case '%': expanded.push_back('%'); break;
            default:
                // A code for what is not there (%d, %n, %m ...): left out, and
                // an argument that was nothing else with it.
                dropped = true;
            }
        }
        if (dropped && expanded.empty())
            continue;
        out.push_back(std::move(expanded));
    }
    if (!fileGiven)
        out.push_back(file);
    return out;
}

std::optional<std::string> FindDesktopFile(const std::string& id)
{
    std::vector<std::string> folders;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home) {
        folders.emplace_back(home);
    } else if (const char* user = std::getenv("HOME"); user && *user) {
        folders.push_back(std::string(user) + "/.local/share");
    }
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    std::stringstream split(list);
    for (std::string folder; std::getline(split, folder, ':');)
        if (!folder.empty())
            folders.push_back(folder);

    // "kde-kate.desktop" may stand as applications/kde/kate.desktop.
    std::vector<std::string> names = {id};
    for (std::string name = id; name.find('-') != std::string::npos;) {
        name[name.find('-')] = '/';
        names.push_back(name);
    }
    std::error_code error;
    for (const std::string& folder : folders)
        for (const std::string& name : names) {
            const std::filesystem::path path = std::filesystem::path(folder) / "applications" / name;
            if (std::filesystem::is_regular_file(path, error))
                return path.string();
        }
    return std::nullopt;
}

namespace {

// The first line of a program's output that says something.
std::string firstLine(QProcess* process)
{
    for (const QByteArray& line : process->readAll().split('\n')) {
        const QByteArray text = line.trimmed();
        if (!text.isEmpty())
            return text.toStdString();
    }
    return {};
}

// Runs `program` with `arguments`, taking no terminal; a start that fails or a
// status other than 0 reaches `onFailure` as one line.
void startReporting(const QString& program, const QStringList& arguments,
                    std::function<void(const std::string&)> onFailure)
{
    QProcess* process = detachedFromTerminal();
    auto report = [process, onFailure](const std::string& reason) {
        if (onFailure)
            onFailure(reason);
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, name = program.toStdString()](int code, QProcess::ExitStatus) {
                         if (code == 0) {
                             process->deleteLater();
                             return;
                         }
                         std::string reason = firstLine(process);
                         report(reason.empty() ? name + " ended with status " + std::to_string(code) : reason);
                     });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, report, program](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            report(program.toStdString() + " cannot be started: " + process->errorString().toStdString());
    });
    process->start(program, arguments);
}


// Opens `path` with the handler `id` of plain text that the desktop named
// (empty when it named none).
void openWithHandler(const std::string& id, const std::string& path,
                     std::function<void(const std::string&)> onFailure)
{
    const std::optional<std::string> file = id.empty() ? std::nullopt : FindDesktopFile(id);
    std::optional<DesktopEntry> entry;
    if (file) {
        std::ifstream in(*file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        entry = ParseDesktopEntry(text.str());
    }
    if (!entry || !entry->terminal) {
        openWithDesktop(path, std::move(onFailure));
        return;
    }
    // A console editor: in a terminal of its own, or not at all.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    const auto command = DesktopExecArguments(*entry, error ? path : absolute.string(), *file);
    if (!command) {
        // An Exec line that cannot be read: xdg-open may know better.
        openWithDesktop(path, std::move(onFailure));
        return;
    }
    const QString terminal = QStandardPaths::findExecutable(QStringLiteral("x-terminal-emulator"));
    if (terminal.isEmpty() || !hasDisplay()) {
        if (onFailure)
            onFailure("no graphical editor is set: the editor for text files (" + id +
                      ") runs in a terminal, and there is no terminal emulator on a display to show it in");
        return;
    }
    QStringList arguments{QStringLiteral("-e")};
    for (const std::string& word : *command)
        arguments << QString::fromLocal8Bit(word.c_str());
    startReporting(terminal, arguments, std::move(onFailure));
}

}  // namespace

int desktopProgramsRunning()
{
    return programsRunning;
}

bool openWithDesktop(const std::string& path, std::function<void(const std::string& reason)> onFailure)
{
    // The path is one argument, never seen by a shell. xdg-open hands the file
    // to the desktop's program; a console program that it starts finds no
    // terminal to take here, so xdg-open shows it in the terminal emulator.
    startReporting(QStringLiteral("xdg-open"), {QString::fromLocal8Bit(path.c_str())}, std::move(onFailure));
    return true;
}

void openInTextEditor(const std::string& path, std::function<void(const std::string& reason)> onFailure)
{
    // The desktop's handler of plain text; a desktop without xdg-mime is left
    // to xdg-open as it stands.
    QProcess* query = detachedFromTerminal();
    query->setProcessChannelMode(QProcess::SeparateChannels);
    auto decided = std::make_shared<bool>(false);
    auto decide = [query, path, onFailure, decided](const std::string& id) {
        if (std::exchange(*decided, true))
            return;
        query->deleteLater();
        openWithHandler(id, path, onFailure);
    };
    QObject::connect(query, &QProcess::finished, query, [query, decide](int code, QProcess::ExitStatus status) {
        const QByteArray out = query->readAllStandardOutput();
        const QByteArray id = out.left(out.indexOf('\n')).trimmed();
        decide(code == 0 && status == QProcess::NormalExit ? id.toStdString() : std::string());
    });
    QObject::connect(query, &QProcess::errorOccurred, query, [decide](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            decide({});
    });
    query->start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"), QStringLiteral("text/plain")});
}

}  // namespace quorvel::platform
