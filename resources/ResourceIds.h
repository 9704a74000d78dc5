/*
 * Names the numeric ids of the main window's controls, dialog templates, system and menu commands,
 * plus the text of a few strings, as inline constexpr constants. Several menu groups are
 * consecutive numbers with only their first and last ids named, and other code does arithmetic
 * over those runs. A value can therefore change only together with everything that counts on its
 * neighbours.
 */
#pragma once
// Ids of the main window's controls and menu commands. Stored settings hold menu
// ids (the keying line `TxLine`), so the numbers are part of the file formats.

namespace quorvel::ids {

// Controls of the main window.
inline constexpr int IDC_FILE_COMBO = 1060;
inline constexpr int IDC_RELOAD_FILES = 1062;
inline constexpr int IDC_QUEUE_LIST = 1002;
inline constexpr int IDC_CWID_COUNTDOWN = 1091;
inline constexpr int IDC_CHARS_LEFT = 1003;
inline constexpr int IDC_COUNTDOWN = 1004;
inline constexpr int IDC_CHAT_USERS = 1124;
inline constexpr int IDC_KILL = 1125;
inline constexpr int IDC_SCHEDULE_GROUP = 1049;
inline constexpr int IDC_SCHEDULE_STATUS = 1038;
inline constexpr int IDC_ENABLE = 1037;
inline constexpr int IDC_DISABLE = 1036;
inline constexpr int IDC_TRANSMIT_GROUP = 1034;
inline constexpr int IDC_TRANSMIT_STATUS = 1041;
inline constexpr int IDC_TX_ON = 1040;
inline constexpr int IDC_TX_OFF = 1039;
inline constexpr int IDC_FLOW_GROUP = 1035;
inline constexpr int IDC_FLOW_STATUS = 1042;
inline constexpr int IDC_PAUSE = 1043;
inline constexpr int IDC_RESUME = 1044;
inline constexpr int IDC_CANCEL = 1045;
inline constexpr int IDC_CLOCK = 1046;
inline constexpr int IDC_SEND_FILE_NAME = 1031;
inline constexpr int IDC_SEND_TEXT = 1047;
inline constexpr int IDC_LOG_LIST = 1121;

// The About box (template 100) and the program icon.
inline constexpr int IDD_ABOUTBOX = 100;
inline constexpr int IDC_ABOUT_LIST = 1058;
inline constexpr int IDR_MAINFRAME = 128;

// The internet link window (template 135).
inline constexpr int IDD_INTERNETLINK = 135;
inline constexpr int IDC_LINK_PORT = 1113;
inline constexpr int IDC_LINK_ADDRESS = 1114;
inline constexpr int IDC_LINK_PASSWORD = 1118;

// System menu commands.
inline constexpr unsigned IDM_ABOUTBOX = 16;
inline constexpr unsigned IDM_SCHEDULEEDITOR = 32;

// Menu resource 133.
inline constexpr unsigned ID_RELOAD = 32769;
inline constexpr unsigned ID_MANAGEQUEUE_SENDNEXTFILE = 32770;
inline constexpr unsigned ID_FILE_ADDFILE = 32771;
inline constexpr unsigned ID_FILE_ADDMULTIPLEFILES = 32772;
inline constexpr unsigned ID_FILE_REMOVESELECTED = 32773;
inline constexpr unsigned ID_FILE_CLEARQUEUE = 32774;
inline constexpr unsigned ID_TEST_SENDCWID = 32775;
inline constexpr unsigned ID_TEST_SENDRYRYRY = 32776;
inline constexpr unsigned ID_TEST_SENDQUICKBROWNFOX = 32777;
inline constexpr unsigned ID_TEST_VIEWLOG = 32778;
inline constexpr unsigned ID_FILE_LAUNCHEDITOR = 32779;
// The Mode ids are repeated as literals in modeInfo in CommandChoices.h (for example ASCII as
// 32790), so both places must change together.
inline constexpr unsigned ID_MODE_MILITARY = 32787;
inline constexpr unsigned ID_MODE_ITA2 = 32788;
inline constexpr unsigned ID_MODE_TELEX = 32789;
inline constexpr unsigned ID_MODE_ASCII = 32790;
inline constexpr unsigned ID_MODE_PSK31 = 32791;
inline constexpr unsigned ID_MODE_CW = 32792;
inline constexpr unsigned ID_CONTROL_DIDDLE = 32794;
inline constexpr unsigned ID_CONTROL_HEADER = 32795;
inline constexpr unsigned ID_CONTROL_AUTOSTART = 32796;
inline constexpr unsigned ID_COMPORT_DISABLED = 32797;
// Only the ends of the COM run are named. COMn is ID_COMPORT_DISABLED + n, so COM1 is 32797 + 1 =
// 32798 and COM8 is 32805, which is the radio range CommandTarget's port selection uses.
inline constexpr unsigned ID_COMPORT_COM1 = 32798;
inline constexpr unsigned ID_COMPORT_COM8 = 32805;
// These five values are written out again as the tx_line constants in CommandChoices.h, and the
// stored TxLine setting holds them. Renumbering them breaks saved settings and those copies
// together.
inline constexpr unsigned ID_RS232CONTROL_DISABLED = 32806;
inline constexpr unsigned ID_RS232CONTROL_RTS = 32807;
inline constexpr unsigned ID_RS232CONTROL_DTR = 32808;
inline constexpr unsigned ID_RS232CONTROL_RTSXMIT = 32809;
inline constexpr unsigned ID_RS232CONTROL_DTRXMIT = 32810;
inline constexpr unsigned ID_SOUNDCARD_NOSOUND = 32811;
inline constexpr unsigned ID_SOUNDCARD_AUTO = 32812;
// Card n is 32812 + n, from 32813 for Card 1 to 32816 for Card 4; the menu table uses the cards in
// between by number.
inline constexpr unsigned ID_SOUNDCARD_CARD1 = 32813;
inline constexpr unsigned ID_SOUNDCARD_CARD4 = 32816;
inline constexpr unsigned ID_HELP_ABOUT = 32817;
inline constexpr unsigned ID_DOVETRON_COMPUTER = 32818;
inline constexpr unsigned ID_DOVETRON_TELETYPE = 32819;
inline constexpr unsigned ID_CONTROL_NOTIMER = 32820;
inline constexpr unsigned ID_TEST_SENDBREAK = 32824;
inline constexpr unsigned ID_FILE_MOVETOTOP = 32825;
inline constexpr unsigned ID_EDIT_EDITOR = 32826;
inline constexpr unsigned ID_EDIT_SCHEDULE = 32827;
inline constexpr unsigned ID_EDIT_SCHEDULETEMP = 32828;
inline constexpr unsigned ID_EDIT_INITFILE = 32829;
inline constexpr unsigned ID_CONTROL_AUTOCWIDTIMER = 32830;
inline constexpr unsigned ID_CONTROL_SENDCWIDNOW = 32831;
inline constexpr unsigned ID_SOUNDCARD_SETUP = 32832;
inline constexpr unsigned ID_CONTROL_INTERNETLINK = 32833;
inline constexpr unsigned ID_FILE_SAVECONFIG = 32834;
// The menu ids are not one unbroken run (32834 is followed by 32839), so arithmetic is sound only
// inside the runs named by their ends.
inline constexpr unsigned ID_FILE_RESTORECONFIG = 32839;
inline constexpr unsigned ID_SOUNDCARD_NOTE = 32840;
// baudMenuId adds the BaudChoice index to this id. B9600 has index 11, giving 32865 + 11 = 32876,
// the 9600.0 row of the menu; the run holds exactly 15 ids for the 15 choices.
inline constexpr unsigned ID_BAUD_45 = 32865;
inline constexpr unsigned ID_BAUD_56000 = 32879;
// The recipient choices use their own run starting at 40001, apart from the other menu ids.
inline constexpr unsigned ID_RECIPIENT_QELT = 40001;
inline constexpr unsigned ID_RECIPIENT_AUTOSTART = 40002;
inline constexpr unsigned ID_RECIPIENT_100 = 40003;
inline constexpr unsigned ID_RECIPIENT_PODIUM = 40004;
inline constexpr unsigned ID_RECIPIENT_OTHER = 40005;

// String table.
inline constexpr const char* IDS_ABOUTBOX = "&About Quorvel...";                         // 101
// The trailing numbers are the string-table ids; each constant holds the text itself, not that
// number.
inline constexpr const char* IDS_SOCKETS_INIT_FAILED = "Windows sockets initialization failed.";  // 103
inline constexpr const char* IDS_SCHEDULEEDITOR = "Schedule Editor";                     // 104

}  // namespace quorvel::ids
