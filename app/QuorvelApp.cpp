#include "app/QuorvelApp.h"

#include "app/MainWindow.h"
#include "app/QuorvelDlg.h"
#include "app/StationLock.h"
#include "platform/Clock.h"
#include "platform/DisplayProbe.h"
#include "platform/Pump.h"
#include "modems/afsk/ProcThread.h"

#include <QApplication>
#include <QEventLoop>
#include <QFontMetrics>
#include <QMessageBox>
#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace quorvel {

namespace {

// Real boxes while a display is there; none once the station closes (the
// default answer at once), so that nothing holds up the way out.
class WindowAsker final : public platform::Asker {
public:
    std::function<bool()> closing;

    platform::BoxAnswer ask(const std::string& text, const std::string& caption,
                            platform::BoxButtons buttons, platform::BoxAnswer defaultAnswer) override
    {
        if (closing && closing())
            return defaultAnswer;
        QMessageBox box;
        box.setWindowTitle(QString::fromLatin1(caption.c_str()));
        box.setText(QString::fromLatin1(text.c_str()));
        // A short text makes a narrow box whose caption the window manager
        // cuts ("Closing...lication"): the text is given room for the whole
        // caption and the title bar's buttons.
        const int captionWidth = QFontMetrics(box.font()).horizontalAdvance(box.windowTitle()) + 120;
        box.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_label { min-width: %1px; }").arg(captionWidth));
        if (buttons == platform::BoxButtons::YesNo) {
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setDefaultButton(defaultAnswer == platform::BoxAnswer::Yes ? QMessageBox::Yes
                                                                          : QMessageBox::No);
        } else {
            box.setStandardButtons(QMessageBox::Ok);
        }
        const int result = box.exec();
        if (buttons == platform::BoxButtons::Ok)
            return platform::BoxAnswer::Ok;
        return result == QMessageBox::Yes ? platform::BoxAnswer::Yes : platform::BoxAnswer::No;
    }
};

// SIGINT and SIGTERM end the station as the close question's Yes would: the
// handler only writes to a pipe that the event loop watches.
int gSignalPipe[2] = {-1, -1};

extern "C" void onTerminateSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] auto n = ::write(gSignalPipe[1], &byte, 1);
}

bool haveDisplay()
{
    return std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The value of Qt's option `name` (-platform, -display; Qt takes them with one
// dash or two), or null.
char** qtOptionValue(int argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < argc; ++i) {
        const char* option = argv[i];
        if (option[0] == '-' && option[1] == '-')
            ++option;
        if (std::strcmp(option, name) == 0)
            return &argv[i + 1];
    }
    return nullptr;
}

// Chooses Qt's platform before the application object is made: offscreen
// without a display, and offscreen too when the X display that Qt's xcb
// platform would open does not answer (Qt aborts the process on one); the
// display named by Qt's -display option, which only xcb takes, then leaves
// the arguments.
void choosePlatform(int& argc, char** argv)
{
    static char offscreenName[] = "offscreen";
    char** platformOption = qtOptionValue(argc, argv, "-platform");
    const char* platform = platformOption ? *platformOption : std::getenv("QT_QPA_PLATFORM");
    if (platform && !*platform)
        platform = nullptr;  // as Qt reads an empty QT_QPA_PLATFORM
    if (!platform) {
        if (!haveDisplay()) {
            setenv("QT_QPA_PLATFORM", offscreenName, 1);
            return;
        }
        // In a Wayland session Qt chooses for itself.
        if (std::getenv("WAYLAND_DISPLAY"))
            return;
        platform = "xcb";
    }
    if (std::strncmp(platform, "xcb", 3) != 0)
        return;
    char** displayOption = qtOptionValue(argc, argv, "-display");
    const char* display = displayOption ? *displayOption : std::getenv("DISPLAY");
    if (platform::xDisplayOpens(display))
        return;
    std::fprintf(stderr, "quorvel: cannot open the display \"%s\"; running without a window\n",
                 display ? display : "");
    if (platformOption)
        *platformOption = offscreenName;
    setenv("QT_QPA_PLATFORM", offscreenName, 1);
    if (displayOption) {
        char** end = argv + argc;
        std::copy(displayOption + 1, end, displayOption - 1);
        argc -= 2;
        argv[argc] = nullptr;
    }
}

// Without a desktop session nobody sets XDG_RUNTIME_DIR, and Qt says so at every
// start before it falls back to /tmp/runtime-<user>. Give it that folder
// ourselves, private to the user as Qt requires.
void provideRuntimeFolder()
{
    if (std::getenv("XDG_RUNTIME_DIR"))
        return;
    const std::string folder = "/tmp/runtime-" + std::to_string(::getuid());
    ::mkdir(folder.c_str(), 0700);
    struct stat info{};
    if (::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid() &&
        (info.st_mode & 0777) == 0700)
        setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
}

}  // namespace

std::string usageText()
{
    return "Usage: quorvel [--set-admin-password | --help]\n"
           "\n"
           "Runs the station in the current directory, its working folder: Quorvel.ini\n"
           "and Quorvel.cfg there, the files to send in data/, the log in log/ (one\n"
           "file a day). Without a display it runs without a window.\n"
           "\n"
           "  --set-admin-password  read the ADMIN port's password from standard input\n"
           "                        and store its hash in QuorvelAdmin.hash\n"
           "  -h, --help            print this text\n"
           "\n"
           "Qt's own options (-platform, -style, ...) are accepted too.\n"
           "\n"
           "Environment:\n"
           "  QUORVEL_COMn=DEVICE      the device of serial port COMn, n from 1 to 8\n"
           "                           (otherwise /dev/ttyS0 to /dev/ttyS7)\n"
           "  QUORVEL_AUDIO_FILE=PATH  sound goes into this WAV file instead of a\n"
           "                           sound card\n";
}

bool isHelpArgument(const char* argument)
{
    return std::strcmp(argument, "--help") == 0 || std::strcmp(argument, "-h") == 0;
}

int CQuorvelApp::InitInstance(int argc, char** argv)
{
    // A peer that hangs up must never end the station.
    std::signal(SIGPIPE, SIG_IGN);

    choosePlatform(argc, argv);
    provideRuntimeFolder();

    QApplication app(argc, argv);
    // Nobody can see a window on the offscreen platform, however it was chosen.
    const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    // Qt has taken its own options out of argv; the rest are ours.
    if (argc > 1) {
        bool help = true;
        std::string given;
        for (int i = 1; i < argc; ++i) {
            help = help && isHelpArgument(argv[i]);
            given += std::string(i > 1 ? " " : "") + argv[i];
        }
        if (help) {
            std::fputs(usageText().c_str(), stdout);
            return 0;
        }
        std::fprintf(stderr, "quorvel: arguments not understood: %s\n\n%s", given.c_str(), usageText().c_str());
        return 2;
    }
    StationLock stationLock;
    if (!stationLock.take())
        return 1;
    // Numbers, dates and times are written and read in the C locale.
    std::setlocale(LC_NUMERIC, "C");
    std::setlocale(LC_TIME, "C");

    platform::RealClock clock;
    platform::Pump pump(clock);
    CQuorvelDlg* dlgPtr = nullptr;
    platform::DefaultAsker headlessAsker([&dlgPtr](const std::string& line) {
        if (dlgPtr)
            dlgPtr->log.AddLog(line);
    });
    WindowAsker windowAsker;
    platform::Asker& asker = offscreen ? static_cast<platform::Asker&>(headlessAsker) : windowAsker;

    CQuorvelDlg dlg(pump, asker);
    dlgPtr = &dlg;
    dlg.carriers().tone.setWorker(std::make_unique<afsk::CProcThread>(clock, dlg.tonePhases));
    windowAsker.closing = [&dlg] { return dlg.closing(); };
    MainWindow window(dlg);

    const auto folder = std::filesystem::current_path();
    std::printf("Quorvel: working folder %s; the log goes to %s/log/ (one file a day)%s\n",
                folder.c_str(), folder.c_str(),
                offscreen ? "; no display: running without a window" : "");
    std::fflush(stdout);

    QEventLoop idleLoop;
    if (::pipe2(gSignalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(gSignalPipe[0], QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&] {
            char byte;
            while (::read(gSignalPipe[0], &byte, 1) > 0) {
            }
            dlg.AddLog("Quorvel : Termination requested");
            dlg.requestClose();
            window.done(QDialog::Rejected);
            idleLoop.quit();
        });
        struct sigaction action{};
        action.sa_handler = onTerminateSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, nullptr);
        sigaction(SIGTERM, &action, nullptr);
    }

    dlg.OnInitDialog();
    if (offscreen) {
        // Nobody can see a window without a display: keep its state, paint nothing.
        idleLoop.exec();
    } else {
        window.show();
        window.exec();
    }
    dlg.DestroyWindow();
    return 0;
}

}  // namespace quorvel
