#pragma once
// The internet link's socket. An object either connects to a link server
// (StartSocketConnect, Reconnect) and sends it the link password followed by
// two LF as soon as the connection stands, or listens for one caller
// (StartSocketListen) and refuses every further caller while that link stands.
// A link that comes up resumes a paused transmission; a link that goes down
// turns the transmitter off and pauses. Text from the peer collects in
// receivedText(), one line end taken off per receive; without line ends it is
// kept to its last 64 KB.
//
// Nothing in the station makes a link yet; the class is ready for it.
//
// User-interface thread only: the sockets are Qt's and their notifications
// arrive through the event loop. Send waits in the pump (the window is served
// meanwhile, handlers included) until the socket has taken the bytes, or
// until its time-out (on the pump's clock, which must be the real one).

#include "platform/Asker.h"
#include "platform/Clock.h"
#include "platform/Pump.h"
#include "station/LinkHost.h"

#include <QObject>

#include <memory>
#include <string>
#include <string_view>

class QTcpServer;
class QTcpSocket;

namespace quorvel {

enum LinkState : int {
    LINK_CLOSED = 0,
    LINK_LISTENING = 1,
    LINK_CONNECTED = 2,
    LINK_ERROR = 4,
};

class Telnet : public QObject {
    Q_OBJECT
public:
    static constexpr std::size_t kReceiveChunk = 1024;
    static constexpr std::size_t kMaxReceivedText = 64 * 1024;
    static constexpr platform::Nanos kSendTimeout = 30 * platform::kNanosPerSecond;

    Telnet(LinkHost& host, platform::Pump& pump, platform::Asker& asker, QObject* parent = nullptr);
    ~Telnet() override;
    Telnet(const Telnet&) = delete;
    Telnet& operator=(const Telnet&) = delete;

    // Each returns true on failure (logged), false when the connection is made
    // or under way, or when the object listens.
    bool StartSocketConnect(const std::string& host, int port);
    bool StartSocketListen(int port);
    bool Reconnect();  // StartSocketConnect with the link target

    // Sends `data` on a standing link: the number of bytes sent, or -1 when the
    // link does not stand or fails (it is closed then).
    int Send(std::string_view data);

    // The notifications, as the sockets report them (error 0: none).
    void OnReceive(int error);
    void OnAccept(int error);
    void OnConnect(int error);
    void OnClose(int error);

    LinkState linkState() const { return linkState_; }
    const std::string& peerName() const { return peerName_; }
    const std::string& receivedText() const { return receivedText_; }
    // The port a listening object listens on (0 when it does not listen).
    int listeningPort() const;
    // The connection that a listening object accepted (null until then).
    Telnet* linkConnection() const { return connection_.get(); }

    void setEcho(bool echo) { echo_ = echo; }
    void setLinkTarget(std::string host, int port);

private:
    void adoptSocket(QTcpSocket* socket, bool connecting);
    void dropSocket();
    void refuseCaller(QTcpSocket* caller);
    void receiveAll();
    void socketFailed(const std::string& line);

    LinkHost& host_;
    platform::Pump& pump_;
    platform::Asker& asker_;
    LinkState linkState_ = LINK_CLOSED;
    std::string peerName_;
    std::string receivedText_;
    bool echo_ = false;
    int channel_ = 0;  // shown in the send-error line; nothing sets it
    std::string linkHost_;
    int linkPort_ = 0;

    QTcpSocket* socket_ = nullptr;  // child of this object while it is held
    bool connecting_ = false;
    QTcpServer* server_ = nullptr;  // child of this object while it listens
    // A listener's accepted link, and the listener of an accepted link.
    std::unique_ptr<Telnet> connection_;
    Telnet* listener_ = nullptr;
};

// Sends the file at `path` over the link in pieces of 1024 bytes. False when
// the file cannot be read or a piece cannot be sent.
bool SendFileToSocket(Telnet& socket, const std::string& path);

}  // namespace quorvel
