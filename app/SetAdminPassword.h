#pragma once
// `quorvel --set-admin-password`: reads the ADMIN password from standard input
// (without echo, and twice, on a terminal) and stores its hash in the working
// folder's "QuorvelAdmin.hash", whose full path it prints. It warns first when
// the folder holds no "Quorvel.ini" (then it is probably not the folder that a
// station works in); an empty password or one of blanks only changes nothing.
// Returns the process's exit status.

namespace quorvel {

int setAdminPasswordCommand();

}  // namespace quorvel
