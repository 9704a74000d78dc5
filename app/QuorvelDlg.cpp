// Start-up, closing and the command table of the main window.

#include "app/QuorvelDlg.h"

#include "app/StationSessionHost.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quorvel {

std::atomic<CQuorvelDlg*> mainDlg{nullptr};

using namespace ids;

CQuorvelDlg::CQuorvelDlg(platform::Pump& pump, platform::Asker& asker)
    : scheduleTemp_(pump.clock()),
      log(pump.clock(), view.logList, st.logBusy),
      pump_(pump),
      asker_(asker),
      transmitter_(st, pump, shutdown_, asker, m_CommPort, *this)
{
    st.txEchoRing.useClock(pump.clock());
    shutdown_.setHook([this] {
        // A closing station keys no more tones; a producer waiting for the
        // sound queue wakes with the notification.
        carriers().tone.worker().requestStop();
        pump_.notify();
    });
    m_chatUsers.setChangeHook([this] { view.notifier.changed(); });
    log.setFailureBox([this](const std::string& text, const std::string& caption) {
        auto show = [this, text, caption] {
            asker_.ask(text, caption, platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
            log.failureBoxClosed();
        };
        if (pump_.isUiThread())
            show();
        else
            pump_.post(show);
    });
    // Kill has nothing to disconnect until a row is chosen.
    view.buttons.setEnabled(IDC_KILL, false);
    // Check marks of the menu resource.
    view.menu.setChecked(ID_CONTROL_NOTIMER, true);
    view.menu.setChecked(ID_COMPORT_DISABLED, true);
    view.menu.setChecked(ID_DOVETRON_COMPUTER, true);
    view.menu.setChecked(ID_SOUNDCARD_NOSOUND, true);
    // A note, not a command: it reads as one when grayed.
    view.menu.setEnabled(ID_SOUNDCARD_NOTE, false);
}

CQuorvelDlg::~CQuorvelDlg()
{
    // The servers end without serving events (the window is going away): a
    // session waiting for the user-interface thread gives up once the window
    // is closing.
    if (servers_) {
        requestClose();
        servers_.reset();
        sessionHost_.reset();
    }
    // The worker's sound may still be playing on the clock: wait for its end
    // in the pump, so that time can move on.
    carriers().tone.stopAndWait();
    CQuorvelDlg* self = this;
    mainDlg.compare_exchange_strong(self, nullptr);
}

static void makeFolder(const std::string& path)
{
    ::mkdir(path.c_str(), 0777);  // an existing folder is no error
}

bool CQuorvelDlg::OnInitDialog()
{
    // Defaults.
    m_CommPort.set("NULL");
    QELTDataPath.set("data/");
    st.checkNoTimer = 1;
    st.badWordCount = 0;
    st.TxLine = int(ID_RS232CONTROL_DISABLED);
    st.soundCardID = SOUND_CARD_NONE;
    st.scheduleEnable = 0;
    st.transferSend = 1;
    st.transferCancel = 0;
    st.localLock = 0;
    st.DATABITS = 5;
    st.MODE = MODE_MILITARY;
    st.BAUD = 45.45f;
    st.stopBits = 1;
    st.QELTCallsign.set("None");

    CheckMenuRadio(ID_BAUD_45, ID_BAUD_56000, ID_BAUD_45);
    CheckMenuRadio(ID_MODE_MILITARY, ID_MODE_CW, ID_MODE_MILITARY);

    makeFolder("log");
    ReadIniFile();
    RestoreConfig();

    const std::string dataPath = QELTDataPath.get();
    m_schedulePath.setCut(dataPath + "schedule.lst");
    m_scheduleTempPath.setCut(dataPath + "schedule_temp.lst");
    makeFolder(dataPath);
    makeFolder(dataPath + "badwords");

    loadDictionary();

    AddLog("***** Quorvel has been STARTED *****");
    AddLog("Initialization");
    m_flowStatus.SetWindowText("");
    FillFileList();
    CmRX();
    CmDisable();
    takeUnsentMailsAtStart();
    ReloadDictionaryAndQueue();
    OnTimer(TIMER_CTL_START_SECOND);
    SetCallSign(st.QELTCallsign.get());
    SyncOptionChecks();
    SyncRecipientMenu();
    CheckCommPorts();
    GrayPortMenus(1);
    CheckMenuRadio(ID_RS232CONTROL_DISABLED, ID_RS232CONTROL_DTRXMIT, unsigned(st.TxLine.load()));

    const std::string port = m_CommPort.get();
    const int portNumber = port.size() > 3 ? std::atoi(port.c_str() + 3) : 0;
    if (portNumber >= 1 && portNumber <= 8 && st.portAvailable[portNumber] == 1) {
        OnComPort(portNumber);
    } else {
        AddLog("Invalid Comport \"" + port + "\" requested and is not available");
    }

    // The settings file numbers the cards 1 to 4; a dump holds the run-time
    // numbering already.
    const int card = st.soundCardID;
    if (soundCardRestored_) {
        markSoundCardMenu();
    } else if (card >= 1 && card <= 4) {
        st.soundCardID = card - 1;
        CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, ID_SOUNDCARD_CARD1 + unsigned(card - 1));
    } else if (card == SOUND_CARD_AUTO) {
        CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, ID_SOUNDCARD_AUTO);
    } else {
        CheckMenuRadio(ID_SOUNDCARD_NOSOUND, ID_SOUNDCARD_CARD4, ID_SOUNDCARD_NOSOUND);
    }
    afterSoundCardStep();

    mainDlg = this;
    StartServers();
    if (st.QELTSchedulerStartEnabled && st.schedulerEnableIni && !st.QELTAutoStart)
        CmEnable();
    return true;
}

bool CQuorvelDlg::OnClose()
{
    const auto answer = asker_.ask("              Are you sure?", "Closing Quorvel Application",
                                   platform::BoxButtons::YesNo, platform::BoxAnswer::No);
    if (answer != platform::BoxAnswer::Yes)
        return false;
    requestClose();
    return true;
}

void CQuorvelDlg::requestClose()
{
    if (shutdown_.requested())
        return;
    // The flag first: from here on nothing raises a line again, so the drop
    // below is the last word on the port.
    shutdown_.request();
    carriers().keying.release();
    auto endLoops = [this] { window_->endModalLoops(); };
    if (pump_.isUiThread())
        endLoops();
    else
        pump_.post(endLoops);
}

void CQuorvelDlg::setWindow(StationWindow* window)
{
    window_ = window ? window : &noWindow_;
    m_editor = nullptr;
}

void CQuorvelDlg::DestroyWindow()
{
    // No new send may start while the transmitter is being turned off.
    OnTimer(TIMER_CTL_STOP_SECOND);
    st.scheduleEnable = 0;
    CmRX();
    StopServers();
    // Whatever a session thread keyed on its way out.
    carriers().keying.release();
    // The names of mails that schedule_temp.lst could not take, so that the
    // next start queues them from the list; after the servers' last hand-overs.
    const std::vector<std::string> waiting = catchUpScheduleTemp();
    if (!waiting.empty())
        AddLog("AppendScheduleTemp : " + std::to_string(waiting.size()) +
               " names wait in .schedule_temp.late for the next start");
    AddLog("***** Quorvel has been TERMINATED *****");
}

void CQuorvelDlg::OnSysCommand(unsigned id)
{
    switch (id & ~0xFu) {
    case IDM_SCHEDULEEDITOR:
        OnCommand(ID_EDIT_EDITOR);
        break;
    case IDM_ABOUTBOX:
        OnCommand(ID_HELP_ABOUT);
        break;
    default:
        break;
    }
}

void CQuorvelDlg::OnCommand(unsigned id)
{
    // Commands that come in numbered groups.
    if (id >= ID_BAUD_45 && id <= ID_BAUD_56000)
        return OnBaud(id);
    if (id >= ID_COMPORT_COM1 && id <= ID_COMPORT_COM8)
        return OnComPort(int(id - ID_COMPORT_COM1) + 1);
    if (id >= ID_RS232CONTROL_DISABLED && id <= ID_RS232CONTROL_DTRXMIT)
        return OnRs232Control(id);
    if (id >= ID_SOUNDCARD_NOSOUND && id <= ID_SOUNDCARD_CARD4)
        return OnSoundCard(id);

    switch (id) {
    // Buttons.
    case IDC_RELOAD_FILES: FillFileList(); break;
    case IDC_ENABLE: CmEnable(); break;
    case IDC_DISABLE: CmDisable(); break;
    case IDC_TX_ON: CmTX(); break;
    case IDC_TX_OFF: CmRX(); break;
    case IDC_PAUSE: CmPause(); break;
    case IDC_RESUME: CmResume(); break;
    case IDC_CANCEL: CmCancel(); break;
    case IDC_KILL: CmKill(); break;
    // File menu.
    case ID_FILE_ADDFILE: OnAddFile(); break;
    case ID_FILE_MOVETOTOP: OnMoveToTop(); break;
    case ID_FILE_REMOVESELECTED: OnRemoveSelected(); break;
    case ID_FILE_CLEARQUEUE: OnClearQueue(); break;
    case ID_RELOAD: OnReload(); break;
    case ID_MANAGEQUEUE_SENDNEXTFILE: OnManagequeueSendnextfile(); break;
    case ID_FILE_ADDMULTIPLEFILES: OnAddMultipleFiles(); break;
    case ID_FILE_LAUNCHEDITOR: OnLaunchEditor(); break;
    case ID_FILE_SAVECONFIG: SaveConfig(); break;
    case ID_FILE_RESTORECONFIG: OnRestoreConfig(); break;
    // Edit menu.
    case ID_EDIT_EDITOR: OnEditScheduleEditor(); break;
    case ID_EDIT_SCHEDULE: OnEditSchedule(); break;
    case ID_EDIT_SCHEDULETEMP: OnEditScheduleTemp(); break;
    case ID_EDIT_INITFILE: OnEditInitFile(); break;
    // Control menu.
    case ID_CONTROL_DIDDLE: OnDiddle(); break;
    case ID_CONTROL_HEADER: OnHeader(); break;
    case ID_CONTROL_AUTOSTART: OnAutostart(); break;
    case ID_CONTROL_NOTIMER: OnNoTimer(); break;
    case ID_CONTROL_INTERNETLINK: OnInternetLink(); break;
    case ID_CONTROL_AUTOCWIDTIMER: OnAutoCwIdTimer(); break;
    case ID_CONTROL_SENDCWIDNOW: OnSendCwIdNow(); break;
    case ID_RECIPIENT_QELT: OnRecipientQELT(); break;
    case ID_RECIPIENT_AUTOSTART: OnRecipientAutostart(); break;
    case ID_RECIPIENT_100: OnRecipient100(); break;
    case ID_RECIPIENT_PODIUM: OnRecipientPodium(); break;
    case ID_RECIPIENT_OTHER: OnRecipientOther(); break;
    // Mode menu.
    case ID_MODE_MILITARY: OnModeMilitary(); break;
    case ID_MODE_ITA2: OnModeIta2(); break;
    case ID_MODE_TELEX: OnModeTelex(); break;
    case ID_MODE_ASCII: OnModeAscii(); break;
    case ID_MODE_PSK31: OnModePsk31(); break;
    case ID_MODE_CW: OnModeCw(); break;
    // ComPort, TU_Setup and Dovetron menus.
    case ID_COMPORT_DISABLED: OnComPortDisabled(); break;
    case ID_DOVETRON_COMPUTER: OnDovetronComputer(); break;
    case ID_DOVETRON_TELETYPE: OnDovetronTeletype(); break;
    // SoundCard menu.
    case ID_SOUNDCARD_SETUP: OnSoundCardSetup(); break;
    // Test menu.
    case ID_TEST_SENDCWID: OnTestSendCwId(); break;
    case ID_TEST_SENDRYRYRY: CmRYRYRYRY(); break;
    case ID_TEST_SENDQUICKBROWNFOX: CmQuickBrownFox(); break;
    case ID_TEST_SENDBREAK: OnSendBreakSignal(); break;
    case ID_TEST_VIEWLOG: OnViewLog(); break;
    // Help.
    case ID_HELP_ABOUT: OnHelpAbout(); break;
    default:
        break;
    }
}

}  // namespace quorvel
