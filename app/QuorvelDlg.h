#pragma once
// CQuorvelDlg: the station's main window as logic. It owns the settings and run
// state, the log and everything the window shows (ViewModel); the widgets of
// MainWindow only show that state and forward the operator's commands here.
// What goes on the air is its transmitter's (air/Transmitter), which it shows
// as the transmitter's AirWindow; the Parts' methods of the air delegate to
// it. Most operations run on the user-interface thread; those that other
// threads call (AddLog, SubmitToQueue, the transmitter's, ...) say so.

#include "air/Transmitter.h"
#include "app/StationLog.h"
#include "app/StationWindow.h"
#include "app/ViewModel.h"
#include "station/ChatUserList.h"
#include "station/ShutdownSignal.h"
#include "station/StationState.h"
#include "station/TonePhases.h"
#include "platform/Asker.h"
#include "platform/Pump.h"
#include "resources/ResourceIds.h"
#include "scheduler/ScheduleTempFile.h"
#include "scheduler/UnsentMails.h"
#include "servers/ServerSet.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quorvel {

// A text field of the window, addressed as the window's member of that name.
class FieldRef {
public:
    FieldRef(FieldTexts& fields, int id) : fields_(fields), id_(id) {}
    void SetWindowText(const std::string& text) { fields_.set(id_, text); }
    std::string GetWindowText() const { return fields_.get(id_); }
    int id() const { return id_; }

private:
    FieldTexts& fields_;
    int id_;
};

// Timer ids and control codes of OnTimer.
inline constexpr unsigned TIMER_CTL_START_SECOND = 0;
inline constexpr unsigned TIMER_CTL_STOP_SECOND = 3;
inline constexpr unsigned TIMER_SECOND = 5;
inline constexpr unsigned TIMER_MORSE = 6;
inline constexpr unsigned TIMER_CTL_START_MORSE = 7;
inline constexpr unsigned TIMER_CTL_STOP_MORSE = 8;

class ScheduleScriptReader;
class StationSessionHost;

class CQuorvelDlg final : private AirWindow {
public:
    CQuorvelDlg(platform::Pump& pump, platform::Asker& asker);
    ~CQuorvelDlg() override;
    CQuorvelDlg(const CQuorvelDlg&) = delete;
    CQuorvelDlg& operator=(const CQuorvelDlg&) = delete;

    // ---- Start-up, closing, commands -------------------------------------
    bool OnInitDialog();
    // The close question; true when the operator answered Yes.
    bool OnClose();
    void DestroyWindow();
    // Every menu command and button of the window, by id.
    void OnCommand(unsigned id);
    void OnSysCommand(unsigned id);
    // True once the window has been asked to close (the modal loop ends).
    bool closing() const { return shutdown_.requested(); }
    // Closes without the question (a termination signal). From the request on,
    // every wait of every thread ends (a send stops at its next character, as
    // CANCEL would stop it), the keying lines drop and nothing keys again, the
    // sound worker is asked to stop, and the window's modal loops end.
    void requestClose();
    // The close request as every thread sees it.
    const ShutdownSignal& shutdown() const { return shutdown_; }
    // Callers on other threads waiting for an operation they handed to the
    // user-interface thread (until it has run or the close request). Any
    // thread.
    int uiCallsWaiting() const { return uiCallsWaiting_.load(); }
    // Runs `operation` on the user-interface thread and returns its result (at
    // once when called there); false, and the operation never runs, when the
    // close request comes before it has started. Any thread.
    bool callOnUiThread(std::function<bool()> operation);
    // The window the station shows itself in: its boxes and dialogs, the
    // schedule editor, the file-open dialog, the outside editor and the end of
    // the process. The window sets itself when it is made and null (NoWindow,
    // the station without one) when it goes; the schedule editor that the old
    // window made goes with it. User-interface thread only.
    void setWindow(StationWindow* window);

    void CheckMenuRadio(unsigned first, unsigned last, unsigned id);
    void EnableMenuRange(unsigned first, unsigned last, bool enable);

    // ---- The log (any thread) -------------------------------------------
    void AddLog(const std::string& text) override;

    // ---- Transmit queue and file list ------------------------------------
    void OnAddFile();
    // Queues `name` (a stored mail) before the head line, or at the end under
    // autostart; any thread. False, with a log line, when the name is refused.
    bool SubmitToQueue(const std::string& name);
    // Whether SubmitToQueue would take `name` (a plain file name of the data
    // folder that fits a queue entry); any thread.
    static bool queueTakesName(const std::string& name);
    void OnRemoveSelected();
    void OnClearQueue();
    void OnMoveToTop();
    void OnReload();
    void ReloadDictionaryAndQueue();
    void OnDblclkQueue();
    void FillFileList();
    void OnAddMultipleFiles();
    // The window's double-click rule: anywhere in the window while the file
    // combo holds text, Add File (on the combo box itself through its own
    // handler); false, and nothing done, while the combo is empty.
    bool OnWindowDoubleClick(bool onFileCombo);

    // ---- Timers and the queue service ------------------------------------
    void OnTimer(unsigned code);
    void SendAbort(std::int64_t now);

    // ---- Transmitter and scheduler control (any thread for CmTX/CmRX) ---
    // The transmitter's (see Transmitter::keyOn, keyOff, pause, resume,
    // cancel and disableScheduler).
    void CmTX() { transmitter_.keyOn(); }
    void CmRX() { transmitter_.keyOff(); }
    void CmEnable();
    void CmDisable() { transmitter_.disableScheduler(); }
    void CmPause() { transmitter_.pause(); }
    void CmResume() { transmitter_.resume(); }
    void CmCancel() { transmitter_.cancel(); }
    void RestartCwTimer();
    void OnAutoCwIdTimer();

    // ---- Waits (any thread) ----------------------------------------------
    void IdleWait(int quietBefore, int idleSeconds, int quietAfter)
    {
        transmitter_.IdleWait(quietBefore, idleSeconds, quietAfter);
    }
    void WaitSeconds(int n) { transmitter_.WaitSeconds(n); }

    // ---- The send state: the transmitter's owner txBusy (any thread) -------
    TxBusy& txBusy() { return transmitter_.txBusy(); }

    // ---- Settings file and configuration dump ----------------------------
    // Writes "Quorvel.cfg" whole (mode 0600); a failure is logged. The link
    // password goes in its protected form, never in clear.
    void SaveConfig();
    // Reads "Quorvel.cfg" over the settings when it exists (start-up and the
    // File menu). Run-state lines are logged, never applied; values outside
    // their settings' limits are refused with a log line.
    void RestoreConfig();
    // The menu's restore: RestoreConfig, then an open port is reopened with the
    // restored line settings.
    void OnRestoreConfig();

    // ---- About box and outside editors ------------------------------------
    // The About box's list: the version, the serial-line settings, the usage
    // notes, the Scripted Command help and the text macros (68 lines, 67 when
    // `TxLine` names no keying line). Any thread.
    std::vector<std::string> AboutBoxLines() const;

    // ---- Schedule scripts, Scripted Commands, call sign, menus, CW ID ------
    void GetSchedule(const std::string& path);
    void ExecuteCommand(const std::string& command);
    void SetCallSign(const std::string& callSign);
    void SyncRecipientMenu();
    void GrayPortMenus(int gray);
    void OnComPort(int n);
    void Cwid(const std::string& text);

    // ---- File sender and character output (any thread) ------------------
    int PrintFile(const std::string& name);
    // The transmitter's encoders (see Transmitter).
    int SendChar(int code)
    {
        transmitter_.SendChar(code);
        return code;
    }
    void SendBaudotChar(int ch, int mode) { transmitter_.SendBaudotChar(ch, mode); }
    void SendCwChar(int ch) { transmitter_.SendCwChar(ch); }
    int ExpandMacro(int ch, int mode) { return transmitter_.ExpandMacro(ch, mode); }
    void SendCwIdChar(int ch) { transmitter_.SendCwIdChar(ch); }
    // What goes on the air: the carriers, the encoders, transmitter-on and
    // -off, the waits; every send is written as steps on it. Any thread.
    Transmitter& transmitter() { return transmitter_; }

    // ---- Serial port -----------------------------------------------------
    int OpenCommPort(const std::string& name, float baud, int parity, int dataBits, int stopBitsCode);
    void OnComPortDisabled();
    void OnRs232Control(unsigned id);
    void OnDovetronTeletype();

    // ---- Call sign, options, identification, test sends, mode menus -----
    // All of these run on the user-interface thread.

    // Sets the check marks of every option toggle (Diddle, Header, Autostart,
    // Internet Link, No Timer, Auto CW ID Timer, Send Break Signal) from their
    // flags; run after start-up, a configuration restore and every command that
    // changes a flag. A flag other than 0 shows as checked.
    void SyncOptionChecks();

    // The caption that the item ID_RECIPIENT_OTHER shows ("OTHER@" until
    // SyncRecipientMenu writes an address into it). Any thread.
    std::string recipientOtherCaption() const { return recipientOtherCaption_.get(); }

    // Station identification, manual and test sends. Each runs as one long call
    // whose waits dispatch messages. A manual or test send starts only while no
    // send is under way (localLock 0 and notSending 1) and the break is not held.
    void OnTestSendCwId();
    // The break toggle: the first choice keys the transmitter, holds the line in
    // break and waits (dispatching) until the second choice releases it.
    void OnSendBreakSignal();

    // Mode, BAUD_Rate and SoundCard menus.
    void OnModeAscii();
    void OnModeIta2();
    void OnModeTelex();
    void OnModeMilitary();
    void OnModeCw();
    void OnModePsk31();
    void OnBaud(unsigned id);  // ID_BAUD_45 .. ID_BAUD_56000
    void OnSoundCard(unsigned id);  // ID_SOUNDCARD_NOSOUND .. ID_SOUNDCARD_CARD4
    // Hands pskCenterFreq, cut to whole hertz, to the PSK engine; a centre
    // that the engine refuses is logged. Any thread.
    void SetPskFrequency();
    // Logs a good engine start (0), shows a box for any other code.
    void ReportSoundCardError(int code);

private:
    // ---- Handlers that OnCommand, OnSysCommand and the window's own steps
    // reach (user-interface thread) --------------------------------------
    void OnViewLog();
    void OnSelchangeLogList() {}
    // The combo box's double-click: Add File and nothing else.
    void OnDblclkFileCombo() { OnAddFile(); }
    void ReadIniFile();
    void CheckCommPorts();
    void StartServers();
    void CloseCommPort();
    void OnDovetronComputer();

    // Shows the About box through the window (nothing without one).
    void OnHelpAbout();
    // The operator's text editor (the window's openInEditor) on schedule.lst
    // and schedule_temp.lst of the data folder, and on the settings file.
    void OnEditSchedule();
    void OnEditScheduleTemp();
    void OnEditInitFile();
    // The schedule editor window. The window makes it on first use and owns
    // it; from then on File/"Launch Editor" and Edit/"Quorvel Editor" only
    // show and raise it. Without a window the commands do nothing.
    void OnLaunchEditor();
    void OnEditScheduleEditor() { OnLaunchEditor(); }

    // Option toggles of the Control menu: a flag of 1 becomes 0 and loses its
    // check mark, any other value becomes 1 and is checked.
    void OnAutostart();
    void OnDiddle();
    void OnHeader();
    void OnInternetLink();
    void OnNoTimer();

    // The recipient address menu (QELTEmailAddress).
    void OnRecipientQELT();
    void OnRecipientAutostart();
    void OnRecipient100();
    void OnRecipientPodium();
    // Takes the caption of the "OTHER@" item as the address.
    void OnRecipientOther();

    void OnSendCwIdNow();
    void CmRYRYRYRY();
    void CmQuickBrownFox();
    void OnManagequeueSendnextfile();
    void OnSoundCardSetup();

    // Kill (control 1125): disconnects the session of the first selected row
    // of the chat-user list whose PID is not 0 ("Deleted Chat user <name>");
    // otherwise logs "Failed to delete chat user <name>" (no name when no row
    // is selected). Then Kill is disabled.
    void CmKill();

    void toggleOption(std::atomic<int>& flag, unsigned id);
    void setRecipient(unsigned id, const char* address);
    // A test send that cannot start now logs why ("<who> : <what> not sent,
    // <reason>") and returns true.
    bool refuseTestSend(const std::string& who, const std::string& what, bool refusedInCw);
    void testSend(const std::string& file);
    // Sets the line format of a teletype mode and reopens an open port with it.
    void setTeletypeMode(ModeChoice choice);
    LockedText<80> recipientOtherCaption_{"OTHER@"};

public:

    // ---- Scripted Commands, schedule scripts, settings file ---------------
    // Appends stored mails' names to the data folder's "schedule_temp.lst" in
    // one write, or, when it cannot take them, to the station's record of late
    // names ".schedule_temp.late", whose names go into the list first at the
    // next append that succeeds (ScheduleTempRecord); any thread. Where each
    // name is now; a name refused (no plain file name of the data folder) or
    // that neither file took is logged.
    std::vector<ScheduleTempName> AppendScheduleTemp(const std::vector<std::string>& names);
    // The same for one name: true when it is on the disk (either file).
    bool AppendScheduleTemp(const std::string& name);

    // ---- Mails answered under autostart and not yet sent (UnsentMails) -----
    // User-interface thread. Puts `names` into the station's record of unsent
    // mails, on the disk before it returns; false when it cannot take them.
    bool keepUnsentMails(const std::vector<std::string>& names);
    // Takes out of that record each of `names` that no queue entry holds and
    // that is not on the air now: its send has ended, or the operator took it
    // off the queue.
    void unsentMailsLeave(const std::vector<std::string>& names);

private:
    // Writes the record's names that "schedule_temp.lst" lacks into it: before
    // every reload of the queue (and so at start-up), and when the station
    // closes. The names it could not write, which the record keeps.
    std::vector<std::string> catchUpScheduleTemp();
    ScheduleTempRecord scheduleTemp_;
    UnsentMails unsentMails_;
    // The file that the queue service sends now (empty between sends); its
    // name stays in the record of unsent mails. User-interface thread only.
    std::string fileOnTheAir_;
    // At start, before the first reload: the record of unsent mails read; its
    // names stay there to be queued under autostart, and go into
    // schedule_temp.lst otherwise.
    void takeUnsentMailsAtStart();
    // Queues the record's names as mails are queued (but the one on the air).
    void queueUnsentMails();
    // The schedule script reader, made at the first reload and kept for the
    // whole run: the speed it assumes for the estimates carries across scripts
    // and reloads. User-interface thread only.
    struct ScheduleReaderHolder;
    struct ScheduleReaderDeleter {
        void operator()(ScheduleReaderHolder* holder) const;
    };
    std::unique_ptr<ScheduleReaderHolder, ScheduleReaderDeleter> scheduleReader_;
    ScheduleScriptReader& scheduleReader();
    // Queues the names that the station's record of late names keeps, as a
    // schedule script's untimed lines.
    void queueLateNames(const std::vector<std::string>& names);
    // Appends schedule entries at the end of the queue in one change.
    void appendToQueue(std::vector<std::string> entries);
    // The settings file asked for PSK31: its mode handler runs once, right after
    // the sound-card step of start-up. User-interface thread only.
    bool iniPsk31Requested_ = false;
    // The configuration dump set `soundCardID` (in the run-time numbering): the
    // start-up step that converts the settings file's numbering leaves it alone.
    // User-interface thread only.
    bool soundCardRestored_ = false;
    // Marks the SoundCard menu from `soundCardID` (run-time numbering).
    void markSoundCardMenu();
    // Mode, BAUD_Rate and TU_Setup check marks from MODE, BAUD and TxLine.
    void markLineMenus();

public:

    // ---- Settings, state and what the window shows ----------------------
    platform::Pump& pump() { return pump_; }
    platform::Clock& clock() { return pump_.clock(); }
    platform::Asker& asker() { return asker_; }

    StationState st;
    ViewModel view;
    StationLog log;

    // The tone phases that every sound worker of the station keys on, so the
    // tone runs on from one worker to the next; handed to the worker when it
    // is made (it outlives the worker).
    TonePhases tonePhases;
    LockedText<10> m_CommPort;
    LockedText<256> QELTDataPath;
    LockedText<256> m_schedulePath;
    LockedText<256> m_scheduleTempPath;

    SharedList& m_logList = view.logList;
    SharedList& m_queueList = view.queueList;
    SharedList& m_fileCombo = view.fileList;

    // The serial line with its keying lines, the tone worker and the PSK31
    // engine. Their line factory, sound worker and engine are chosen only
    // before OnInitDialog (real devices by default; tests give fakes): from
    // then on other threads use them.
    CarrierSet& carriers() { return transmitter_.carriers(); }

    // The chat-user list (control 1124): its rows, which sessions add and
    // remove from their threads. The window shows the rows and keeps its
    // selection in their `selected` flags.
    ChatUserList m_chatUsers;

    // ---- Chat-user list and its Kill button (user-interface thread) ------
    // A left click in the list: Kill is enabled while some row is selected.
    // Keyboard selection leaves the button alone.
    void OnClickChatList();
    // A right click: the first row loses its selection and Kill is disabled
    // (nothing with an empty list).
    void OnRclickChatList();
    void OnRdblclkChatList() {}
    void OnItemclickChatHeader() {}

    // How the servers listen; set before OnInitDialog (tests listen on free
    // ports with a short receive time-out).
    servers::ServerOptions serverOptions;
    // The mail and chat servers from StartServers until StopServers, else null.
    servers::ServerSet* servers() { return servers_.get(); }

private:
    // Start-up helpers.
    void loadDictionary();
    void afterSoundCardStep();
    void StopServers();

    // Timers.
    void fatalOutOfTimers();

    // Opens the configured port again when it is not open, without a box; logs
    // once when it is back. User-interface thread.
    void reopenPortHere();

    // Waits.
    void WaitMorseTicks(int n) { transmitter_.WaitMorseTicks(n); }
    void WaitForBreakEnd();

    // File sender.
    // TXFile: false when a failed (or missing) carrier cut the file short and
    // the log says so; a file that could not be opened or sent at all is not
    // the carrier's failure.
    bool TXFile(const std::string& name, int mode);

    // Calls onto the user-interface thread.
    void DrainMessageQueue();


    // The queue list.
    // Queues `fileField` before line `before` (appends under autostart), timed
    // from the line `timingLine`; false, with a log line, when it does not fit.
    bool queueEntry(const std::string& fileField, std::size_t before, std::size_t timingLine,
                    const std::string& who);


    // The text fields of the window, each by its control. Other classes (and
    // the window's widgets) reach them through view.fields.
    FieldRef m_cwIdCountdown{view.fields, ids::IDC_CWID_COUNTDOWN};
    FieldRef m_charsLeft{view.fields, ids::IDC_CHARS_LEFT};
    FieldRef m_countDown{view.fields, ids::IDC_COUNTDOWN};
    FieldRef m_scheduleStatus{view.fields, ids::IDC_SCHEDULE_STATUS};
    FieldRef m_transmitStatus{view.fields, ids::IDC_TRANSMIT_STATUS};
    FieldRef m_sendFileName{view.fields, ids::IDC_SEND_FILE_NAME};
    FieldRef m_sendText{view.fields, ids::IDC_SEND_TEXT};
    FieldRef m_flowStatus{view.fields, ids::IDC_FLOW_STATUS};
    FieldRef m_clock{view.fields, ids::IDC_CLOCK};

    // ---- The air's window (AirWindow): what the window shows of the air,
    // the queue's length, the port reopened, the timers ------------------
    void showSendText(const std::string& text) override { m_sendText.SetWindowText(text); }
    void appendSendText(const std::string& text, std::size_t keepLast) override;
    void showTransmitter(bool on) override { m_transmitStatus.SetWindowText(on ? "  ON  " : "  OFF  "); }
    void enableSoundCardMenu(bool enable) override;
    void showAutoCwIdTimerOff() override;
    void showFlow(const std::string& status) override { m_flowStatus.SetWindowText(status); }
    void showSchedulerDisabled() override;
    std::size_t queueLength() const override { return m_queueList.size(); }
    void reopenConfiguredPort() override;
    void startMorseTimer() override;
    void stopMorseTimer() override;
    bool secondTimerRuns() const override { return !secondTimerStopped_; }

    platform::Pump& pump_;
    platform::Asker& asker_;
    // The window (never null: noWindow_ while there is none) and the schedule
    // editor it made. User-interface thread only.
    NoWindow noWindow_{[this](const std::string& line) { AddLog(line); }};
    StationWindow* window_ = &noWindow_;
    ScheduleEditorWindow* m_editor = nullptr;
    ShutdownSignal shutdown_;
    // What goes on the air.
    Transmitter transmitter_;
    std::atomic<int> uiCallsWaiting_{0};
    bool inSendAbort_ = false;                   // user-interface thread only
    std::atomic<bool> secondTimerStopped_{true};  // until start-up starts it
    // The servers and the host their sessions reach the station through; the
    // last members, so that they end before anything they use.
    std::unique_ptr<StationSessionHost> sessionHost_;
    std::unique_ptr<servers::ServerSet> servers_;
};

// The one main window, from the end of OnInitDialog until it is destroyed.
// Nothing in the program reads it (worker threads reach the station through
// the interfaces of station/, never through this); only a start-up test does.
extern std::atomic<CQuorvelDlg*> mainDlg;

}  // namespace quorvel
