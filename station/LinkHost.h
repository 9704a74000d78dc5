#pragma once
// What the internet link's socket (servers/Telnet) asks of the station: the
// log, pausing and resuming the transmission, the transmitter off, and the
// link password. User-interface thread only, as the link's sockets are.

#include <string>

namespace quorvel {

class LinkHost {
public:
    virtual ~LinkHost() = default;
    virtual void AddLog(const std::string& text) = 0;
    virtual void CmRX() = 0;
    virtual void CmPause() = 0;
    virtual void CmResume() = 0;
    // `ipAuthentication`, read at each connect.
    virtual std::string linkPassword() const = 0;
};

}  // namespace quorvel
