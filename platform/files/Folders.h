#pragma once
// Folders reached through descriptors: a name inside a folder that is opened
// relative to the folder's descriptor stays inside it, whatever is renamed or
// linked meanwhile, and a link planted in the folder is never followed into
// another one. Any thread.

#include "platform/UniqueFd.h"

#include <string>

namespace quorvel::platform {

// Opens the folder `path`, following links (as configured).
UniqueFd openFolder(const std::string& path);

// Opens `name` inside the folder `folderFd` as a folder, never following a
// link: a link (ELOOP) or anything that is no folder (ENOTDIR) does not open.
UniqueFd openFolderAt(int folderFd, const std::string& name);

// Removes everything inside the folder `folderFd`: files and links with
// unlinkat, subfolders opened without following a link, emptied the same way
// and removed. False (errno set) when something could not be removed.
bool emptyFolder(int folderFd);

// Makes a new file `prefix` + six random letters or digits in the folder
// `folderFd` (never an existing name, mode 0600) for reading and writing; its
// name goes to `name`. Invalid (errno set) when it cannot.
UniqueFd makeTempFileAt(int folderFd, const std::string& prefix, std::string& name);

// Makes a new file without a name in the folder `folderFd` (mode 0600) for
// reading and writing. It takes no name from the folder, so making it never
// waits for others who make files there, and it is gone without a trace when
// it is closed before linkUnnamedFileAt has given it one. Invalid where the
// file system or the system cannot make such a file (errno set): make a named
// one then.
UniqueFd makeUnnamedFileAt(int folderFd);

// Gives the file `fd` from makeUnnamedFileAt the name `name` in the folder
// `folderFd`; an existing name is never replaced (errno EEXIST).
bool linkUnnamedFileAt(int fd, int folderFd, const std::string& name);

// The same under `prefix` + six random letters or digits, a name that did not
// exist; the name goes to `name`.
bool linkUnnamedFileAsTempAt(int fd, int folderFd, const std::string& prefix, std::string& name);

}  // namespace quorvel::platform
