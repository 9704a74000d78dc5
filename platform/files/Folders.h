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

}  // namespace quorvel::platform
