/*
 * Drives the link from Qt's socket notifications. adoptSocket wires a socket's signals to
 * OnReceive, OnClose and, for outgoing sockets, OnConnect; dropSocket unwires and discards the
 * socket. A listener accepts each caller into a separate Telnet held in connection_, which points
 * back through listener_ so that its close reopens the listener to callers. Received chunks pass
 * through OnReceive into receivedText_. Send writes, then waits in the pump until Qt's buffer is
 * empty, and closes the link through socketFailed and OnClose when the write or the wait fails.
 */
#include "servers/Telnet.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <fstream>

namespace quorvel {

namespace {

// Qt's queue of accepted connections not yet taken, set with setMaxPendingConnections.
constexpr int kListenBacklog = 5;

// An IPv4 peer is rebuilt from its 32-bit value so that it shows dotted, as in 192.0.2.7. Any
// other non-null address shows in Qt's text form, and a null one as Unknown Peer.
std::string dottedPeer(const QTcpSocket* socket)
{
    const QHostAddress address = socket->peerAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (!isIpv4)
        return address.isNull() ? std::string("Unknown Peer") : address.toString().toStdString();
    return QHostAddress(ipv4).toString().toStdString();
}

}  // namespace

Telnet::Telnet(LinkHost& host, platform::Pump& pump, platform::Asker& asker, QObject* parent)
    : QObject(parent), host_(host), pump_(pump), asker_(asker)
{
}

Telnet::~Telnet()
{
    // Closing on the way out reports nothing to the station.
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
    }
    if (server_)
        server_->disconnect(this);
}

void Telnet::setLinkTarget(std::string host, int port)
{
    linkHost_ = std::move(host);
    linkPort_ = port;
}

int Telnet::listeningPort() const
{
    return server_ && server_->isListening() ? int(server_->serverPort()) : 0;
}

void Telnet::adoptSocket(QTcpSocket* socket, bool connecting)
{
    socket_ = socket;
    socket_->setParent(this);
    connecting_ = connecting;
    connect(socket_, &QTcpSocket::readyRead, this, &Telnet::receiveAll);
    connect(socket_, &QTcpSocket::disconnected, this, [this] { OnClose(0); });
    if (!connecting)
        return;
    connect(socket_, &QTcpSocket::connected, this, [this] { OnConnect(0); });
    // SocketError starts at 0 (ConnectionRefusedError), so one is added to keep 0 meaning no
    // error. Once connected, errors no longer reach OnConnect.
    connect(socket_, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (connecting_)
            OnConnect(int(error) + 1);
    });
}

void Telnet::dropSocket()
{
    if (!socket_)
        return;
    QTcpSocket* socket = socket_;
    // Handlers are unhooked and socket_ cleared before abort, so a disconnected signal raised by
    // abort cannot run OnClose again, and the loops in receiveAll and Send see the link gone.
    socket_ = nullptr;
    connecting_ = false;
    socket->disconnect(this);
    socket->abort();
    // It may be the sender of the notification that is running now.
    socket->deleteLater();
}

bool Telnet::StartSocketConnect(const std::string& host, int port)
{
    if (socket_ || server_) {
        linkState_ = LINK_CLOSED;
        return true;
    }
    if (host.empty() || port < 1 || port > 65535) {
        linkState_ = LINK_CLOSED;
        host_.AddLog("StartSocketConnect - Error connecting");
        return true;
    }
    // The socket becomes a child of this object. OnConnect learns the outcome later, so false here
    // means only that the connection is under way.
    adoptSocket(new QTcpSocket(this), /*connecting=*/true);
    socket_->connectToHost(QString::fromStdString(host), quint16(port));
    return false;
}

bool Telnet::Reconnect()
{
    return StartSocketConnect(linkHost_, linkPort_);
}

bool Telnet::StartSocketListen(int port)
{
    if (socket_ || server_) {
        linkState_ = LINK_ERROR;
        host_.AddLog("StartSocketListen - Error creating socket");
        return true;
    }
    server_ = new QTcpServer(this);
    server_->setMaxPendingConnections(kListenBacklog);
    // An address in use or refused access logs as a socket error, and any other listen failure as
    // a listen error. The failed server is deleted so that a later call may try again.
    if (!server_->listen(QHostAddress::AnyIPv4, quint16(port))) {
        const bool bindFailed = server_->serverError() == QAbstractSocket::AddressInUseError ||
                                server_->serverError() == QAbstractSocket::SocketAccessError;
        delete server_;
        server_ = nullptr;
        linkState_ = LINK_ERROR;
        host_.AddLog(bindFailed ? "StartSocketListen - Error creating socket" : "StartSocketListen - Listen error");
        return true;
    }
    connect(server_, &QTcpServer::newConnection, this, [this] { OnAccept(0); });
    linkState_ = LINK_LISTENING;
    return false;
}

void Telnet::OnConnect(int error)
{
    connecting_ = false;
    if (error != 0) {
        // The connection was never made: the link is not up.
        const std::string reason = socket_ ? socket_->errorString().toStdString() : std::string("no socket");
        dropSocket();
        linkState_ = LINK_CLOSED;
        host_.AddLog("Telnet::OnConnect - Error connecting: " + reason);
        return;
    }
    const std::string greeting = host_.linkPassword() + "\n\n";
    // Set before Send, which refuses to send unless the link is connected.
    linkState_ = LINK_CONNECTED;
    if (Send(greeting) <= 0) {
        // Send has already closed the link, so the transmission is not resumed.
        asker_.ask("Error with Sending to Socket", "Socket Error", platform::BoxButtons::Ok, platform::BoxAnswer::Ok);
        return;
    }
    host_.CmResume();
}

void Telnet::OnAccept(int)
{
    while (server_ && server_->hasPendingConnections()) {
        QTcpSocket* caller = server_->nextPendingConnection();
        if (!caller)
            return;  // a failed accept raises no link
        // While the accepted link stands, each further caller gets a notice and is closed,
        // including later callers taken in this same loop.
        if (linkState_ == LINK_CONNECTED) {
            refuseCaller(caller);
            continue;
        }
        // Any previous accepted object is destroyed here. Its link has already closed, since that
        // close is what set this listener back to listening.
        connection_ = std::make_unique<Telnet>(host_, pump_, asker_);
        connection_->listener_ = this;
        // adoptSocket moves the caller from the server to the new object, which owns it from now
        // on.
        connection_->adoptSocket(caller, /*connecting=*/false);
        connection_->linkState_ = LINK_CONNECTED;
        linkState_ = LINK_CONNECTED;
        peerName_ = dottedPeer(caller);
    }
}

void Telnet::refuseCaller(QTcpSocket* caller)
{
    const std::string text = "Port already has connection from [" + peerName_ + "] \n\r Connection Reset";
    caller->setParent(this);
    // The refused socket frees itself once it is disconnected.
    connect(caller, &QTcpSocket::disconnected, caller, &QObject::deleteLater);
    caller->write(text.data(), qint64(text.size()));
    // Closes once the text has been handed over.
    caller->disconnectFromHost();
}

void Telnet::receiveAll()
{
    // Every notification takes what has arrived, a chunk at a time.
    while (socket_ && socket_->bytesAvailable() > 0)
        OnReceive(0);
}

void Telnet::OnReceive(int)
{
    if (!socket_)
        return;
    char buffer[kReceiveChunk];
    const qint64 n = socket_->read(buffer, qint64(sizeof buffer));
    if (n < 0)
        return;  // nothing to echo, nothing to keep
    std::string_view received(buffer, std::size_t(n));
    // The echo returns the raw chunk, NULs included, before anything is kept.
    if (echo_ && n > 0) {
        Send(received);
        if (!socket_)
            return;  // the echo found the link gone: its text went with it
    }
    // Only the text before the first NUL is kept: a chunk of a, b, NUL, c keeps ab. With no NUL,
    // find gives npos and the whole chunk is kept.
    received = received.substr(0, received.find('\0'));
    receivedText_.append(received);
    // One line end a receive: a text that begins with it is dropped whole,
    // otherwise what comes before it, with it.
    const auto lineEnd = receivedText_.find('\n');
    // With hello, LF, world collected, hello and its LF go and world stays. A second line end
    // waits for the next receive.
    if (lineEnd == 0)
        receivedText_.clear();
    else if (lineEnd != std::string::npos)
        receivedText_.erase(0, lineEnd + 1);
    // Without line ends the text is cut from the front: at 64 KB plus 10 bytes, the oldest 10 go.
    if (receivedText_.size() > kMaxReceivedText)
        receivedText_.erase(0, receivedText_.size() - kMaxReceivedText);
}

void Telnet::OnClose(int)
{
    linkState_ = LINK_CLOSED;
    receivedText_.clear();
    host_.CmRX();
    host_.CmPause();
    dropSocket();
    // The listener takes the next caller once its link is down.
    if (listener_ && listener_->linkState_ == LINK_CONNECTED)
        listener_->linkState_ = LINK_LISTENING;
}

void Telnet::socketFailed(const std::string& line)
{
    // OnClose leaves the state closed; it is set to error afterwards so the failure shows.
    OnClose(-1);
    linkState_ = LINK_ERROR;
    host_.AddLog(line);
}

int Telnet::Send(std::string_view data)
{
    // A link that does not stand is left as it is; only a failed write or wait closes it.
    if (linkState_ != LINK_CONNECTED || !socket_)
        return -1;
    if (data.empty())
        return 0;
    auto failed = [this](int code) {
        socketFailed("Telnet::Send socket error " + std::to_string(code) + " Channel " + std::to_string(channel_));
        return -1;
    };
    if (socket_->write(data.data(), qint64(data.size())) != qint64(data.size()))
        return failed(int(socket_->error()));
    // An empty write buffer means Qt has handed the bytes to the operating system, not that the
    // peer has them.
    const platform::Nanos deadline = pump_.clock().monotonicNs() + kSendTimeout;
    const bool flushed = pump_.waitUntil(
        [this] { return linkState_ != LINK_CONNECTED || !socket_ || socket_->bytesToWrite() == 0; }, deadline);
    if (linkState_ != LINK_CONNECTED || !socket_) {
        // A handler that ran meanwhile closed the link.
        linkState_ = LINK_ERROR;
        OnClose(-1);
        return -1;
    }
    // Bytes still buffered after 30 s count as a failure and close the link.
    if (!flushed)
        return failed(int(QAbstractSocket::SocketTimeoutError));
    return int(data.size());
}

bool SendFileToSocket(Telnet& socket, const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        return false;
    char buffer[Telnet::kReceiveChunk];
    for (;;) {
        in.read(buffer, sizeof buffer);
        const std::streamsize n = in.gcount();
        if (in.bad() || socket.Send(std::string_view(buffer, std::size_t(n))) < 0)
            return false;
        // A short read ends the file. A file of exactly 2048 bytes ends with a third, empty read,
        // which Send answers with 0 on a standing link, so the send still succeeds.
        if (n < std::streamsize(sizeof buffer))
            return true;
    }
}

}  // namespace quorvel
