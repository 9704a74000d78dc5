#pragma once
// `quorvel --set-admin-password`: reads the ADMIN password from standard input
// (without echo, and twice, on a terminal) and stores its hash in the working
// folder's "QuorvelAdmin.hash". Returns the process's exit status.

namespace quorvel {

int setAdminPasswordCommand();

}  // namespace quorvel
