#include "serversocket.h"

#include <QNetworkInterface>
#include <QUdpSocket>

#include <mswsock.h>
#include <winsock2.h>

// On Windows a socket bound to one address of an interface also receives
// the broadcasts that reach that interface, and its own leave from that
// address; so the socket is bound to the chosen address. Any program may
// bind port 67 there. Port 68 too, where the other servers' replies are
// heard: Windows' default already lets the system's DHCP client share it,
// and SO_REUSEADDR would let the socket take the port over a socket that
// holds the same address.
Problem bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                         const QHostAddress &address, quint16 port)
{
    Q_UNUSED(networkInterface)
    socket->abort();
    if (!socket->bind(address, port, QAbstractSocket::DefaultForPlatform))
        return bindProblem(socket->error(), socket->errorString());
    return {};
}

Problem broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                        quint16 port)
{
    Q_UNUSED(link)
    if (socket->writeDatagram(datagram, QHostAddress::Broadcast, port) != datagram.size())
        return systemFailure(socket->errorString());
    return {};
}

// The socket is bound to the address: one that went away and came back
// leaves it bound to nothing the system still knows.
bool mustBindAgain(int interfaceIndexNow, const ServerLink &link, bool wasAway)
{
    return interfaceIndexNow != link.interfaceIndex || wasAway;
}

qintptr openTransferSocket(const ServerLink &link, const QHostAddress &client, quint16 clientPort,
                           Problem &problem)
{
    const SOCKET fd = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (fd == INVALID_SOCKET) {
        problem = systemFailure(QString("socket: error %1").arg(::WSAGetLastError()));
        return -1;
    }
    sockaddr_in local = {};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(link.address.toIPv4Address());
    sockaddr_in peer = {};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(clientPort);
    peer.sin_addr.s_addr = htonl(client.toIPv4Address());
    u_long nonBlocking = 1;
    // Windows fails the next receive of a UDP socket whose datagram met an
    // ICMP port unreachable (WSAECONNRESET); the transfer waits and sends
    // again instead, so that report is turned off.
    BOOL report = FALSE;
    DWORD returned = 0;
    QString step;
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof local) != 0)
        step = QString("bind %1:0").arg(link.address.toString());
    else if (::connect(fd, reinterpret_cast<const sockaddr *>(&peer), sizeof peer) != 0)
        step = QString("connect %1:%2").arg(client.toString()).arg(clientPort);
    else if (::ioctlsocket(fd, FIONBIO, &nonBlocking) != 0)
        step = "FIONBIO";
    else if (::WSAIoctl(fd, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &returned,
                        nullptr, nullptr) != 0)
        step = "SIO_UDP_CONNRESET";
    else
        return qintptr(fd);
    problem = systemFailure(QString("%1: error %2").arg(step).arg(::WSAGetLastError()));
    ::closesocket(fd);
    return -1;
}

qint64 receiveOnTransferSocket(qintptr socket, char *buffer, qint64 size)
{
    for (int tries = 0; tries < 4; ++tries) {
        const int got = ::recv(SOCKET(socket), buffer, int(size), 0);
        if (got >= 0)
            return got;
        const int error = ::WSAGetLastError();
        // A datagram larger than the buffer is cut and said so; it is taken cut.
        if (error == WSAEMSGSIZE)
            return size;
        if (error == WSAEWOULDBLOCK)
            break;
    }
    return -1;
}

bool sendOnTransferSocket(qintptr socket, const char *data, qint64 size)
{
    return ::send(SOCKET(socket), data, int(size), 0) == int(size);
}

bool waitOnTransferSocket(qintptr socket, int ms)
{
    WSAPOLLFD waiting = {SOCKET(socket), POLLRDNORM, 0};
    return ::WSAPoll(&waiting, 1, ms) == 1;
}

void closeTransferSocket(qintptr socket)
{
    ::closesocket(SOCKET(socket));
}
