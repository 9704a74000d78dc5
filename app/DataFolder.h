#pragma once
// Names of files in the data folder, and copying into it.

#include <string>

namespace quorvel {

// A file field names a file directly in the data folder or below it: no leading
// '/', no '\', no ".." component ("news..txt" is fine).
bool isSafeRelativeName(const std::string& name);

// `name` (a safe relative name) is a readable plain file in `folder` (which
// ends with '/').
bool isReadableFileIn(const std::string& folder, const std::string& name);

// Copies `source` to `target` unless `target` exists; the copy appears whole or
// not at all. 0 copied, -1 a path is missing, -2 the source cannot be read,
// -3 the target cannot be written, -4 the target exists.
int CopyFileNoOverwrite(const std::string& source, const std::string& target);

// The text with every blank turned into '_'.
std::string SpacesToUnderscores(const std::string& source);

}  // namespace quorvel
