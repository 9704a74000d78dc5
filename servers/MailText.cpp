/*
 * Turns a received DATA phase into a stored mail's text and judges it. DataEndScanner strips the
 * SMTP end marker and undoes dot-stuffing as the bytes arrive. RewriteMail turns the collected CR
 * LF bytes into LF text, keeps only the From, To, Subject and Date headers, adds the separator,
 * wraps the body with WrapBodyLine and appends "NNNN". CheckMessage then tests that text for a
 * queued duplicate, overlong lines and banned words. The naming helpers build subject and date
 * file names and their numbered variants. Only a scanner keeps state between calls: its place in
 * the stream.
 */
#include "servers/MailText.h"

#include "station/MailFileNames.h"
#include "station/Vocabulary.h"

#include <cstdio>
#include <cstring>
#include <ctime>

namespace quorvel::servers {

namespace {

// The lines of a text, each with its LF (the last one may have none).
std::vector<std::string_view> splitLines(std::string_view text)
{
    // A text that ends without LF yields a last line without one; an empty text yields no lines at
    // all.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t lf = text.find('\n');
        const std::size_t length = lf == std::string_view::npos ? text.size() : lf + 1;
        lines.push_back(text.substr(0, length));
        text.remove_prefix(length);
    }
    return lines;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a text shorter than the prefix just compares unequal.
    return text.substr(0, prefix.size()) == prefix;
}

// "Name:" at the start of the line: a field name of printable characters other
// than the colon, then the colon.
bool isHeaderLine(std::string_view line)
{
    // Stops at the first blank, control byte, byte above 126 or colon. "X-Tag: v" qualifies; ":
    // v", "Two words: v" and a line with no colon do not.
    std::size_t i = 0;
    while (i < line.size() && line[i] > 32 && line[i] < 127 && line[i] != ':')
        ++i;
    return i > 0 && i < line.size() && line[i] == ':';
}

bool isContinuationLine(std::string_view line)
{
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

std::string withLineEnd(std::string text)
{
    // Adds an LF only when the text lacks one, so a kept line never ends up with two.
    if (text.empty() || text.back() != '\n')
        text += '\n';
    return text;
}

// The subject of a "Subject:" line: from the second character after its first
// colon up to the first CR or LF.
std::string subjectOf(std::string_view line)
{
    // Skips the colon and one character after it: "Subject: News" gives "News", while "Subject:"
    // alone, or with just one more character, gives an empty subject.
    const std::size_t start = line.find(':') + 2;
    if (start >= line.size())
        return {};
    const std::string_view rest = line.substr(start);
    return std::string(rest.substr(0, rest.find_first_of("\r\n")));
}

// The header lines that the stored file keeps, as it keeps them.
void keepHeaderLine(std::string_view line, bool useSubjectFileName, StoredMail& mail)
{
    // Every other header line is dropped, and so is every continuation line, since it starts with
    // a blank.
    if (startsWith(line, "From:")) {
        std::string kept(line);
        UnderscoresToSpaces(kept);
        mail.text += withLineEnd(std::move(kept));
    } else if (startsWith(line, "To:")) {
        // Keeps only the part before '!' when that bang comes before an '@', so "To: abc!x@host"
        // becomes "To: abc". Any other To line is replaced by a fixed address.
        const std::size_t bang = line.find('!');
        const std::size_t at = line.find('@');
        if (bang != std::string_view::npos && at != std::string_view::npos && bang < at) {
            std::string kept(line.substr(0, bang));
            UnderscoresToSpaces(kept);
            // The part before the bang has no line end, so the LF is added here.
            mail.text += kept + '\n';
        } else {
            mail.text += "To: General Delivery\n";
        }
    } else if (startsWith(line, "Subject:")) {
        if (useSubjectFileName)
            mail.subjectFileName = MakeSubjectFileName(subjectOf(line));
        std::string kept(line);
        UnderscoresToSpaces(kept);
        // A Subject line of 70 or more characters, not counting its line end, is cut to 70 and
        // ended with LF.
        if (LineLengthNoCrLf(kept) >= kSubjectLineMaxChars)
            kept = kept.substr(0, kSubjectLineMaxChars) + '\n';
        mail.text += withLineEnd(std::move(kept));
    } else if (startsWith(line, "Date:")) {
        mail.text += withLineEnd(std::string(line));
    }
}

}  // namespace

std::size_t LineLengthNoCrLf(std::string_view text)
{
    std::size_t n = text.size();
    // Strips any run of CR and LF bytes at the end, so "ab\r\r\n" counts 2.
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n'))
        --n;
    return n;
}

void UnderscoresToSpaces(std::string& text)
{
    for (char& c : text)
        if (c == '_')
            c = ' ';
}

std::string MakeSubjectFileName(std::string_view subject)
{
    // Truncation comes first, so the 58-character limit applies to the subject, not to the name
    // with ".txt".
    std::string name(subject.substr(0, kSubjectNameMaxChars));
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ' ')
            c = '_';
        else if (byte < 0x20 || byte > 0x7E || kUnsafeNameCharacters.find(c) != std::string_view::npos)
            c = '$';
    }
    if (name.empty())
        return "_.txt";
    // Only the first character is checked; a later '.' stays, so "a.b c" gives "a.b_c.txt".
    if (name[0] == '$' || name[0] == '.')
        name[0] = '_';
    return name + ".txt";
}

std::string FormatDateFileName(std::int64_t wallMs)
{
    const std::time_t seconds = std::time_t(wallMs / 1000);
    std::tm local{};
    // Local time of the host, through localtime_r. The millisecond part comes from wallMs % 1000,
    // so a wallMs ending in 123 gives ".123".
    localtime_r(&seconds, &local);
    char name[64];
    std::snprintf(name, sizeof name, "E_%04d%02d%02d_%02d%02d%02d.%03d.txt", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  int(wallMs % 1000));
    return name;
}

std::string NameWithSuffix(const std::string& name, int n)
{
    // Assumes a four-character extension such as ".txt": "E_1.txt" with 2 gives "E_1_2.txt". A
    // name shorter than four characters gets the suffix at its end.
    const std::size_t dot = name.size() >= 4 ? name.size() - 4 : name.size();
    return name.substr(0, dot) + "_" + std::to_string(n) + name.substr(dot);
}

int EffectiveLineLimit(int autoLine72)
{
    return limits::isValidAutoLine72(autoLine72) ? autoLine72 : limits::kAutoLine72Default;
}

std::string textModeWrite(std::string_view text)
{
    std::string bytes;
    // The extra size/16 only guesses at the number of added CRs; the string grows further as
    // needed.
    bytes.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return bytes;
}

std::string textModeRead(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Only a CR directly before LF is dropped; a lone CR, or a CR as the last byte, is kept.
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')
            continue;
        text += bytes[i];
    }
    return text;
}

std::size_t DataEndScanner::feed(std::string_view in, std::string& out)
{
    // A held-back CR LF is written only once the next line shows that it does not open the end
    // marker.
    auto releaseCrLf = [&] {
        if (pendingCrLf_)
            out += "\r\n";
        pendingCrLf_ = false;
    };
    // A character of the text; a CR waits for what follows it.
    auto text = [&](char c) {
        if (c == '\r') {
            state_ = State::Cr;
        } else {
            out += c;
            state_ = State::Text;
        }
    };
    auto afterCr = [&](char c) {
        if (c == '\n') {
            pendingCrLf_ = true;
            state_ = State::LineStart;
        } else {
            out += '\r';
            text(c);
        }
    };

    std::size_t i = 0;
    // The state carries over between calls, so the marker is found even when split, e.g. "a\r\n."
    // in one read and "\r\n" in the next.
    while (i < in.size() && state_ != State::Ended) {
        if (state_ == State::Text) {
            // The bulk of a mail: copy up to the next CR at once.
            const std::size_t cr = in.find('\r', i);
            const std::size_t end = cr == std::string_view::npos ? in.size() : cr;
            out.append(in.substr(i, end - i));
            i = end;
            if (i == in.size())
                break;
        }
        const char c = in[i++];
        switch (state_) {
        case State::LineStart:
            // Tracing "a\r\n.\r\n": 'a' is written, the CR LF is held back, the '.' and the CR
            // wait, and the last LF ends the mail with out == "a" and all six bytes used.
            if (c == '.') {
                state_ = State::Dot;
            } else {
                releaseCrLf();
                text(c);
            }
            break;
        case State::Dot:
            if (c == '\r') {
                state_ = State::DotCr;
            } else {
                releaseCrLf();
                text(c);  // the line's first dot is dropped
            }
            break;
        case State::DotCr:
            if (c == '\n') {
                // The held-back CR LF opened the end marker, so it is dropped, not written.
                pendingCrLf_ = false;
                state_ = State::Ended;
            } else {
                releaseCrLf();
                afterCr(c);  // "." CR and more: the dot is dropped, the CR stays
            }
            break;
        case State::Text:
            text(c);
            break;
        case State::Cr:
            afterCr(c);
            break;
        case State::Ended:
            break;
        }
    }
    // Less than in.size() only when the marker ended before the input did; the bytes after it
    // belong to the next SMTP command.
    return i;
}

void WrapBodyLine(std::string_view line, int lineLimit, std::string& out)
{
    const std::size_t limit = std::size_t(EffectiveLineLimit(lineLimit));
    // A limit of 0, a line that holds CR CR, or a line within the limit is copied unchanged.
    if (limit == 0 || line.find("\r\r") != std::string_view::npos || LineLengthNoCrLf(line) <= limit) {
        out.append(line);
        return;
    }
    constexpr std::size_t kLowestBreak = 46;
    constexpr std::size_t kHardCut = 45;
    std::string_view rest = line;
    // Each pass breaks at the last blank at or before the limit, but not below position 46, and
    // drops that blank. With no such blank it cuts 45 characters. With a limit of 68, a
    // 150-character line without blanks becomes lines of 45, 45 and 60.
    while (LineLengthNoCrLf(rest) > limit) {
        std::size_t blank = std::string_view::npos;
        for (std::size_t p = limit; p >= kLowestBreak; --p) {
            if (rest[p] == ' ') {
                blank = p;
                break;
            }
        }
        if (blank != std::string_view::npos) {
            out.append(rest.substr(0, blank));
            rest.remove_prefix(blank + 1);
        } else {
            out.append(rest.substr(0, kHardCut));
            rest.remove_prefix(kHardCut);
        }
        out += '\n';
    }
    // The last piece keeps the line's own end.
    out.append(rest);
}

StoredMail RewriteMail(std::string_view raw, int lineLimit, bool useSubjectFileName)
{
    // Works on LF text, so each line from splitLines ends in LF except perhaps the last.
    const std::string text = textModeRead(raw);
    StoredMail mail;
    mail.text.reserve(text.size() + text.size() / 16 + 16);
    bool inHeaders = true;
    bool afterHeader = false;  // a continuation line belongs to a header before it
    bool hasBody = false;
    for (std::string_view line : splitLines(text)) {
        if (inHeaders) {
            const bool header = isHeaderLine(line);
            // afterHeader is never reset while the headers last, so any blank-led line after the
            // first header counts as a continuation and is dropped.
            if (header || (afterHeader && isContinuationLine(line))) {
                afterHeader = true;
                keepHeaderLine(line, useSubjectFileName, mail);
                continue;
            }
            // An empty line ends the headers; so does a line that is no header,
            // which then is the first line of the text.
            inHeaders = false;
            hasBody = true;
            mail.text += "\r\n";
            // An empty line that ended the headers is replaced by the separator; a non-header line
            // that ended them is wrapped as the first body line.
            if (line == "\n")
                continue;
        }
        WrapBodyLine(line, lineLimit, mail.text);
    }
    // A mail of header lines only gets neither separator nor trailer.
    if (hasBody)
        mail.text += "\r\nNNNN\r\n";
    return mail;
}

CheckOutcome CheckMessage(std::string_view text, const std::string& name, const CheckSettings& settings)
{
    CheckOutcome outcome;
    // The duplicate test needs both the flag and a queued callback; a duplicate is refused before
    // any line is read.
    if (settings.duplicateTest && settings.queued && settings.queued(name)) {
        outcome.result = storeResult::kRefused;
        outcome.report = "ERROR - Duplicate Message \"" + name + "\" already in queue";
        return outcome;
    }
    int number = 0;
    std::string upper;
    for (std::string_view line : splitLines(text)) {
        ++number;
        const std::size_t n = LineLengthNoCrLf(line);
        // A line that holds CR CR is exempt from the length limit, as it is from wrapping in
        // WrapBodyLine.
        if (settings.lineLimit != 0 && n > std::size_t(settings.lineLimit) &&
            line.find("\r\r") == std::string_view::npos) {
            outcome.result = storeResult::kLineTooLong;
            outcome.report = "ERROR - Line " + std::to_string(number) + " has " + std::to_string(n) +
                             " characters, only " + std::to_string(settings.lineLimit) + " max are allowed";
            return outcome;
        }
        upper.assign(line);
        // Only the characters before the line end are upper-cased, ASCII letters alone.
        for (std::size_t i = 0; i < n; ++i)
            if (upper[i] >= 'a' && upper[i] <= 'z')
                upper[i] = char(upper[i] - 'a' + 'A');
        for (const std::string& word : settings.bannedWords) {
            // A plain substring test, so a banned word also matches inside a longer word. The
            // first failing line and word decide the report.
            if (!word.empty() && upper.find(word) != std::string::npos) {
                outcome.result = storeResult::kRefused;
                outcome.report = "ERROR - Message Contained bad word \"" + word + "\" in text";
                return outcome;
            }
        }
    }
    return outcome;
}

std::string CheckReportTrailer(const std::string& report)
{
    return "\n\n=======================\n" + report + "\n=======================\n";
}

std::string PrintableForLog(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes of 128 and above pass unchanged.
        if (byte < 32 || byte == 127)
            c = '?';
    }
    return out;
}

}  // namespace quorvel::servers
