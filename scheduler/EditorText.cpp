/*
 * Converts between a file's bytes and the editor view's text in both directions. TextForView folds
 * the file's line ends into '\n' and rejoins wrapped lines, and TextForFile splits each view line
 * at the cuts that softBreaks finds and writes the two kinds of line end back. WrapColumnForMargin
 * gives the column that TextForFile is called with.
 */
#include "scheduler/EditorText.h"

#include <algorithm>
#include <vector>

namespace quorvel {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Where `line` breaks softly at `column` characters.
std::vector<std::size_t> softBreaks(std::string_view line, std::size_t column)
{
    std::vector<std::size_t> breaks;
    std::size_t start = 0;
    // Each pass extends the line word by word, trailing blanks included, and keeps the last end at
    // which the word still fitted within the column. Example: at column 4, "abcdefg hi" is cut at
    // 4 and 8, giving "abcd", "efg " and "hi".
    while (line.size() - start > column) {
        std::size_t lastBreak = start;
        std::size_t pos = start;
        for (;;) {
            std::size_t wordEnd = pos;
            while (wordEnd < line.size() && !isBlank(line[wordEnd]))
                ++wordEnd;
            if (wordEnd - start > column)
                break;
            while (wordEnd < line.size() && isBlank(line[wordEnd]))
                ++wordEnd;  // blanks after a word hang past the column
            lastBreak = pos = wordEnd;
            if (pos >= line.size())
                break;
        }
        // Everything left fits once its blanks hang past the column, so no break is added.
        if (lastBreak >= line.size())
            break;
        const std::size_t cut = lastBreak > start ? lastBreak : start + column;
        breaks.push_back(cut);
        start = cut;
    }
    return breaks;
}

}  // namespace

int WrapColumnForMargin(int marginPixels)
{
    const int margin = std::clamp(marginPixels, 0, kEditorRulerPixels);
    // A margin of 502 or more gives 0 columns, which max lifts to 1.
    return std::max(1, kEditorTextColumns * (kEditorRulerPixels - margin) / kEditorRulerPixels);
}

std::string TextForView(std::string_view fileBytes)
{
    std::string out;
    out.reserve(fileBytes.size());
    const std::size_t n = fileBytes.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = fileBytes[i];
        if (c != '\r') {
            out.push_back(c);
        } else if (i + 2 < n && fileBytes[i + 1] == '\r' && fileBytes[i + 2] == '\n') {
            i += 2;  // a soft break: the line goes on
        } else {
            if (i + 1 < n && fileBytes[i + 1] == '\n')
                ++i;
            out.push_back('\n');
        }
    }
    return out;
}

std::string TextForFile(std::string_view viewText, int column)
{
    const std::size_t width = static_cast<std::size_t>(std::max(1, column));
    std::string out;
    out.reserve(viewText.size() + viewText.size() / 16);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = viewText.find('\n', start);
        const std::string_view line =
            viewText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::size_t from = 0;
        for (const std::size_t cut : softBreaks(line, width)) {
            out.append(line.substr(from, cut - from));
            out.append("\r\r\n");
            from = cut;
        }
        out.append(line.substr(from));
        if (end == std::string_view::npos)
            break;
        out.append("\r\n");
        start = end + 1;
    }
    return out;
}

}  // namespace quorvel
