#pragma once
// What becomes of a mail's text, without sockets or files: the end of the DATA
// phase, the stored file's layout, its name, and the checks that decide whether
// it goes on the air. Pure functions; any thread.
//
// Texts called "text" here hold lines ended by LF, as the station reads and
// writes its stored files in text mode: on the disk every LF stands as CR LF
// (textModeWrite), and reading a stored file turns each CR LF back into LF
// (textModeRead). A separator written as "\r\n" therefore stands on the disk as
// the three bytes CR CR LF.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::servers {

// The largest mail that is stored (the file sender sends at most 31,998 bytes
// of a file anyway); a larger one is read to its end and refused.
inline constexpr std::size_t kMaxMailBytes = 1u << 20;
// The longest subject taken into a file name.
inline constexpr std::size_t kSubjectNameMaxChars = 58;
// The longest "Subject:" line kept in the stored file (line end not counted).
inline constexpr std::size_t kSubjectLineMaxChars = 70;

// `storeResult`: what became of one mail; it selects the session's reply.
enum class storeResult {
    kStored,         // stored, checked, queued
    kNotStored,      // a file could not be made, or the queue refused it
    kReceiveFailed,  // waiting for or receiving mail text failed
    kPeerGone,       // the peer closed, or the time-out passed, before the end
    kLineTooLong,    // refused: a line too long (in badwords/)
    kRefused,        // refused: banned word or duplicate (in badwords/)
    kTooLarge,       // larger than kMaxMailBytes: read, not stored
    kStopped,        // the station closes: nothing stored, nothing answered
};

// The length of `text` without the CR and LF characters at its end.
std::size_t LineLengthNoCrLf(std::string_view text);

// Every '_' becomes a blank.
void UnderscoresToSpaces(std::string& text);

// A file name made from a subject: at most 58 characters of it, blanks as '_',
// every character of / \ : * ? " < > | [ ] = ! % ^ & ( ) + } { ; ~ ` and every
// byte outside 0x20 to 0x7E as '$', then ".txt". A first character '$' (a
// Scripted Command) or '.' (a hidden or parent name) becomes '_', and an empty
// subject gives "_.txt".
std::string MakeSubjectFileName(std::string_view subject);

// "E_%04d%02d%02d_%02d%02d%02d.%03d.txt": the local date and time of `wallMs`
// (ms since 1970) with its millisecond.
std::string FormatDateFileName(std::int64_t wallMs);

// `name` ("x.txt") with "_<n>" before its ".txt": "x_2.txt".
std::string NameWithSuffix(const std::string& name, int n);

// The line limit a mail is stored and checked with: `QELTAutoLine72` when it is
// 0 or 46 to 80, otherwise 68 (the settings file's own default).
int EffectiveLineLimit(int autoLine72);

// Text mode on the disk: LF written as CR LF, and CR LF read as LF.
std::string textModeWrite(std::string_view text);
std::string textModeRead(std::string_view bytes);

// Finds the end of the DATA phase, CR LF "." CR LF, in the bytes as they come,
// however they are split, the first CR LF being the one that ended the DATA
// command (so "." CR LF at once is an empty mail). A line that begins with "."
// loses that dot (dot-stuffing undone); the CR LF that opens the end marker is
// not part of the mail.
class DataEndScanner {
public:
    // Appends the mail's bytes in `in` to `out` and returns how many bytes of
    // `in` it used: all of them, or those up to and including the end marker.
    std::size_t feed(std::string_view in, std::string& out);
    bool ended() const { return state_ == State::Ended; }

private:
    enum class State { LineStart, Dot, DotCr, Text, Cr, Ended };
    State state_ = State::LineStart;
    bool pendingCrLf_ = false;  // a CR LF held back: it may open the end marker
};

// The stored file's text made from a mail's raw bytes (as received, CR LF line
// ends, end marker removed): the kept header lines, the separator, the body
// wrapped at `lineLimit` (0: no wrapping), and the trailer "NNNN". A mail made
// of header lines alone gives those only. `subjectFileName` is set from the
// last Subject line when `useSubjectFileName` holds.
struct StoredMail {
    std::string text;
    std::string subjectFileName;  // empty when none was made
};
StoredMail RewriteMail(std::string_view raw, int lineLimit, bool useSubjectFileName);

// One body line (with its LF, or none for the last line) wrapped at `lineLimit`
// and appended to `out`.
void WrapBodyLine(std::string_view line, int lineLimit, std::string& out);

// The checks of a stored text before it is queued.
struct CheckSettings {
    int lineLimit = 0;                     // 0: no limit
    std::vector<std::string> bannedWords;  // upper case
    bool duplicateTest = true;             // off under autostart
    // Whether a queue entry's file field is `name`.
    std::function<bool(const std::string& name)> queued;
};
struct CheckOutcome {
    storeResult result = storeResult::kStored;  // kStored, kLineTooLong or kRefused
    std::string report;                         // why, when refused
};
// The duplicate test (a queue entry whose file field is `name`), then every
// line for its length and for banned words.
CheckOutcome CheckMessage(std::string_view text, const std::string& name, const CheckSettings& settings);

// What a refused file gets at its end (text, LF line ends).
std::string CheckReportTrailer(const std::string& report);

// Client text as the log shows it: bytes below 32 and DEL as '?'.
std::string PrintableForLog(std::string_view text);

}  // namespace quorvel::servers
