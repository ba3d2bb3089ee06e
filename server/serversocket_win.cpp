#include "serversocket.h"

#include <QNetworkInterface>
#include <QUdpSocket>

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
