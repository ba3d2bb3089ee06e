#include "serversocket.h"

#include "dhcp/dhcpmessage.h"

#include <QNetworkInterface>
#include <QUdpSocket>

// On Windows a socket bound to one address of an interface also receives
// the broadcasts that reach that interface, and its own leave from that
// address; so the socket is bound to the chosen address. Any program may
// bind port 67 there. Port 68 is shared with the system's DHCP client.
bool bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                      const QHostAddress &address, quint16 port, BindFailure &failure)
{
    Q_UNUSED(networkInterface)
    socket->abort();
    const QAbstractSocket::BindMode mode =
        port == dhcp::clientPort ? QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint
                                 : QAbstractSocket::DefaultForPlatform;
    if (!socket->bind(address, port, mode)) {
        failure = {socket->error(), socket->errorString()};
        return false;
    }
    return true;
}

QString broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                        quint16 port)
{
    Q_UNUSED(link)
    if (socket->writeDatagram(datagram, QHostAddress::Broadcast, port) != datagram.size())
        return socket->errorString();
    return {};
}

// No announcements are read on Windows yet: the link is taken as it was at
// connect.
LinkWatcher::LinkWatcher(QObject *parent) : QObject(parent) {}

LinkWatcher::~LinkWatcher() = default;
