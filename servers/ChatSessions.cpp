// The station has no chat dialogue yet: a chat or ADMIN connection is closed
// at once, with a log line that says so.

#include "servers/ChatSessions.h"

namespace quorvel::servers {

void ChatSessionThread(ChatConnection connection, const SessionContext& context)
{
    connection.socket.close();
    context.host.AddLog("ChatSessionThread : No chat service yet -- Ending connection");
}

void AdminSessionThread(ChatConnection connection, const SessionContext& context)
{
    connection.socket.close();
    context.host.AddLog("AdminSessionThread : No ADMIN chat service yet -- Ending connection");
}

}  // namespace quorvel::servers
