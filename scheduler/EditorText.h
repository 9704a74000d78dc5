#pragma once
// The schedule editor's text view works on a file's bytes (one character per
// byte, shown as Latin-1) with '\n' between lines. Its lines wrap softly at a
// column that the right margin gives: a fixed-pitch view 80 columns wide whose
// margin of m pixels is read against a ruler 502 pixels wide. A file is written
// with CR CR LF where a line wraps and CR LF at the line ends typed, so the same
// text saved at the same margin gives the same bytes on every desktop.
//
// Pure functions, any thread.

#include <string>
#include <string_view>

namespace quorvel {

inline constexpr int kEditorTextColumns = 80;
inline constexpr int kEditorRulerPixels = 502;

// floor(80 * (502 - m) / 502), at least 1: margin 75 wraps at column 68, 0 at 80.
int WrapColumnForMargin(int marginPixels);

// A file's bytes as the view shows them: CR CR LF (a wrap written by an earlier
// save) joins its two lines again; CR LF, a lone CR and LF end a line ('\n').
std::string TextForView(std::string_view fileBytes);

// The view's text as the file to write, wrapped at `column`: words stay whole and
// the blanks after a word stay on its line; a word longer than the column is cut
// at the column.
std::string TextForFile(std::string_view viewText, int column);

}  // namespace quorvel
