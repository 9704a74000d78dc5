#pragma once
// The chat and ADMIN sessions: what the chat and ADMIN listeners hand every
// accepted connection to.

#include "platform/net/Socket.h"
#include "servers/SessionContext.h"

#include <string>

namespace quorvel::servers {

// One accepted chat or ADMIN connection; its session owns it.
struct ChatConnection {
    std::string peerAddress;  // "%03d.%03d.%03d.%03d", as the listener logged it
    platform::net::Socket socket;
};

// Serve one connection until it ends, each on its own thread.
void ChatSessionThread(ChatConnection connection, const SessionContext& context);
void AdminSessionThread(ChatConnection connection, const SessionContext& context);

}  // namespace quorvel::servers
