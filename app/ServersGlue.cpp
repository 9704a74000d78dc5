// The mail and chat servers of the window: started once at start-up with the
// port settings, ended at closing.

#include "app/QuorvelDlg.h"
#include "app/StationSessionHost.h"
#include "platform/net/Socket.h"

namespace quorvel {

void CQuorvelDlg::StartServers()
{
    if (servers_)
        return;
    st.smtpServerName.setCut(platform::net::hostName());
    sessionHost_ = std::make_unique<StationSessionHost>(*this);
    servers_ = std::make_unique<servers::ServerSet>(*sessionHost_, clock(), serverOptions);
    servers_->setEndHook([this] { pump_.notify(); });
    servers::ServerPorts ports;
    ports.smtp1 = st.SMTP_Port_Number1;
    ports.smtp2 = st.SMTP_Port_Number2;
    ports.chat = st.QELTTelnetPortNumber;
    ports.admin = st.QELTAdminPortNumber;
    servers_->start(ports);
}

void CQuorvelDlg::StopServers()
{
    if (!servers_)
        return;
    // A session may be handing a mail over to the queue: serve it while the
    // sessions end.
    servers_->requestStop();
    pump_.waitUntil([this] { return servers_->ended(); });
    servers_.reset();
    sessionHost_.reset();
}

}  // namespace quorvel
