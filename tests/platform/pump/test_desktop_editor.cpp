// The text editor that the desktop names: a console editor opens in the
// terminal emulator or not at all, never hidden; the others go through
// xdg-open. Stand-ins for xdg-mime, xdg-open and the terminal emulator, in a
// folder of the test's own, record how they were started.
#include "platform/DesktopEditor.h"

#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using quorvel::platform::DesktopEntry;

class TextEditor : public ::testing::Test {
protected:
    void SetUp() override
    {
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "bin");
        fs::create_directories(dir_ / "share" / "applications");
        // The variables are saved before they change, with nullopt for those unset, so TearDown
        // can restore or unset each one exactly.
        for (const char* name : kEnvironment) {
            const char* value = std::getenv(name);
            saved_.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
        }
        // Only the stand-ins can be found.
        ::setenv("PATH", (dir_ / "bin").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ / "share").c_str(), 1);
        ::setenv("XDG_DATA_DIRS", (dir_ / "none").c_str(), 1);
        ::setenv("DISPLAY", ":99", 1);
        ::unsetenv("WAYLAND_DISPLAY");
        // Each stand-in writes one line: its name, its arguments, and whether
        // it could take a terminal.
        const std::string record = "printf '%s|' \"${0##*/}\" >> '" + (dir_ / "calls").string() +
                                   "'\n"
                                   "for a in \"$@\"; do printf '%s|' \"$a\" >> '" +
                                   (dir_ / "calls").string() +
                                   "'; done\n"
                                   "if ( : <>/dev/tty ) 2>/dev/null; then t=tty; else t=notty; fi\n"
                                   "echo $t >> '" +
                                   (dir_ / "calls").string() + "'\n";
        script("xdg-open", record);
        script("x-terminal-emulator", record);
    }
    void TearDown() override
    {
        for (std::size_t i = 0; i < std::size(kEnvironment); ++i) {
            if (saved_[i])
                ::setenv(kEnvironment[i], saved_[i]->c_str(), 1);
            else
                ::unsetenv(kEnvironment[i]);
        }
        fs::remove_all(dir_);
    }

    void script(const std::string& name, const std::string& body)
    {
        std::ofstream(dir_ / "bin" / name) << "#!/bin/sh\n" << body;
        // owner_all replaces the file's permission bits, making the script executable by its owner
        // only.
        fs::permissions(dir_ / "bin" / name, fs::perms::owner_all);
    }
    // The desktop's handler of plain text.
    void handler(const std::string& id, const std::string& entry)
    {
        // xdg-mime prints the id only for the exact query 'query default text/plain'. Any other
        // query prints nothing and still exits 0.
        script("xdg-mime", "[ \"$1 $2 $3\" = 'query default text/plain' ] && echo " + id + "\nexit 0\n");
        std::ofstream(dir_ / "share" / "applications" / id) << entry;
    }
    std::string calls()
    {
        std::ifstream in(dir_ / "calls");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // Opens Quorvel.ini and waits for what proves the decision: a program
    // started, or the failure reported.
    void open()
    {
        // Failure arrives through the callback, so the wait ends on either a reason or a finished
        // call line, within 10 s.
        quorvel::platform::openInTextEditor("Quorvel.ini", [this](const std::string& reason) { failure_ = reason; });
        ASSERT_TRUE(QTest::qWaitFor([this] { return failure_ || calls().find('\n') != std::string::npos; }, 10000));
        // The stand-ins end at once; the station lets go of each.
        ASSERT_TRUE(QTest::qWaitFor([] { return quorvel::platform::desktopProgramsRunning() == 0; }, 10000));
    }

    static constexpr const char* kEnvironment[] = {"PATH", "XDG_DATA_HOME", "XDG_DATA_DIRS", "DISPLAY",
                                                   "WAYLAND_DISPLAY"};
    // The process ID in the folder name keeps simultaneous test runs from sharing a folder.
    const fs::path dir_ = fs::temp_directory_path() / ("quorvel-editor-" + std::to_string(::getpid()));
    std::vector<std::optional<std::string>> saved_;
    std::optional<std::string> failure_;
    // The terminal route passes the file as this absolute path, while xdg-open receives the name
    // as given.
    const std::string absolute_ = (fs::current_path() / "Quorvel.ini").string();
};

// The action group comes first with its own Exec, so the parser must take Exec only from [Desktop
// Entry]. The quoted argument checks that the Exec line is split on quotes.
constexpr const char* kConsoleEditor =
    "[Desktop Action new]\nExec=other\n"
    "[Desktop Entry]\nName=Vi\nExec=vi -c \"set ft=dosini\" %f\nTerminal=true\n";

TEST_F(TextEditor, AConsoleEditorOpensInTheTerminalEmulator)
{
    handler("vi.desktop", kConsoleEditor);
    open();
    EXPECT_EQ(failure_, std::nullopt);
    // vi runs under the emulator through -e with each argument separate, and notty shows the
    // emulator was started without a terminal.
    EXPECT_EQ(calls(), "x-terminal-emulator|-e|vi|-c|set ft=dosini|" + absolute_ + "|notty\n");
}

TEST_F(TextEditor, AConsoleEditorWithNoTerminalToShowItInIsNotStarted)
{
    // false removes DISPLAY and true removes the emulator. Either way a console editor cannot be
    // shown, so the failure must be reported and nothing started.
    for (const bool display : {false, true}) {
        SCOPED_TRACE(display ? "no terminal emulator" : "no display");
        failure_.reset();
        handler("vi.desktop", kConsoleEditor);
        if (display) {
            fs::remove(dir_ / "bin" / "x-terminal-emulator");
        } else {
            ::unsetenv("DISPLAY");
        }
        open();
        ASSERT_TRUE(failure_.has_value());
        EXPECT_EQ(*failure_, "no graphical editor is set: the editor for text files (vi.desktop) runs in a "
                             "terminal, and there is no terminal emulator on a display to show it in");
        // An empty record proves that neither the emulator nor xdg-open was run.
        EXPECT_EQ(calls(), "");
    }
}

TEST_F(TextEditor, AGraphicalEditorOrNoneNamedGoesThroughXdgOpenWithoutATerminal)
{
    // An editor that is named but whose entry file is missing falls back to xdg-open, just as a
    // graphical one does.
    for (const std::string id : {"gedit.desktop", "missing.desktop"}) {
        SCOPED_TRACE(id);
        // The record is cleared on each pass because both passes expect the same single line.
        fs::remove(dir_ / "calls");
        handler(id, "[Desktop Entry]\nName=Edit\nExec=gedit %U\n");
        // The entry is removed after handler wrote it, so xdg-mime still names an id that has no
        // file.
        if (id == "missing.desktop")
            fs::remove(dir_ / "share" / "applications" / id);
        open();
        EXPECT_EQ(failure_, std::nullopt);
        EXPECT_EQ(calls(), "xdg-open|Quorvel.ini|notty\n");
    }
}

TEST(DesktopEntryTest, ExecLinesSplitAsTheDesktopReadsThem)
{
    const auto entry = quorvel::platform::ParseDesktopEntry(
        "# comment\n[Desktop Entry]\nName[de]=Bearbeiter\nName=My Editor\nIcon=ed\nExec[de]=x\n"
        "Exec=ed\\s--a \"b c\" \"q\\\\\"x\\\\\\\\\" 100%% %F\nTerminal=true\n[Other]\nTerminal=false\n");
    ASSERT_TRUE(entry.has_value());
    EXPECT_EQ(entry->name, "My Editor");
    EXPECT_TRUE(entry->terminal);
    EXPECT_EQ(entry->exec, "ed --a \"b c\" \"q\\\"x\\\\\" 100%% %F");
    EXPECT_EQ(quorvel::platform::DesktopExecArguments(*entry, "/f g"),
              (std::vector<std::string>{"ed", "--a", "b c", "q\"x\\", "100%", "/f g"}));

    struct Case {
        const char* exec;
        std::optional<std::vector<std::string>> arguments;
    };
    // %u is the file, %c the entry's name, %k the entry's path, %i two arguments --icon and the
    // icon, and %d nothing. %f inside a word is replaced in place. Runs of spaces are skipped, and
    // an unclosed quote or an empty Exec gives nullopt.
    const Case cases[] = {
        {"ed", std::vector<std::string>{"ed", "/f g"}},
        {"ed %u --name %c %k %i %d", std::vector<std::string>{"ed", "/f g", "--name", "E", "/app.desktop", "--icon", "ic"}},
        {"ed --file=%f", std::vector<std::string>{"ed", "--file=/f g"}},
        {"  ed   %f  ", std::vector<std::string>{"ed", "/f g"}},
        {"ed \"open", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        const DesktopEntry e{"E", c.exec, "ic", true};
        EXPECT_EQ(quorvel::platform::DesktopExecArguments(e, "/f g", "/app.desktop"), c.arguments) << c.exec;
    }
    // An entry with no Exec key is refused as a whole.
    EXPECT_EQ(quorvel::platform::ParseDesktopEntry("[Desktop Entry]\nName=x\n"), std::nullopt);
}

}  // namespace
