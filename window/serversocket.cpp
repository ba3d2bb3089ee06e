#include "serversocket.h"

#include <QNetworkInterface>
#include <QUdpSocket>

#ifdef Q_OS_LINUX
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#endif

#ifdef Q_OS_LINUX

namespace {

QString interfaceCarrying(const QHostAddress &address)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.ip() == address)
                return networkInterface.name();
        }
    }
    return {};
}

} // namespace

// On Linux a socket bound to one address does not receive datagrams sent to
// 255.255.255.255, and a client without an address sends its DHCPDISCOVER and
// DHCPREQUEST exactly so; its broadcasts would also leave by the default
// route's interface. So the socket takes port 67 on every address and is tied
// to the interface that carries the chosen one (SO_BINDTODEVICE): it hears
// that link alone, and its replies leave through it.
bool bindServerSocket(QUdpSocket *socket, const QHostAddress &address, quint16 port,
                      BindFailure &failure)
{
    const QString device = interfaceCarrying(address);
    if (device.isEmpty()) {
        failure = {QAbstractSocket::UnknownSocketError,
                   QString("%1 is not an address of this machine").arg(address.toString())};
        return false;
    }
    if (!socket->bind(QHostAddress::AnyIPv4, port, QAbstractSocket::DefaultForPlatform)) {
        failure = {socket->error(), socket->errorString()};
        return false;
    }
    const QByteArray name = device.toLocal8Bit();
    if (::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, name.constData(),
                     socklen_t(name.size())) != 0) {
        failure = {QAbstractSocket::UnknownSocketError,
                   QString("%1 (SO_BINDTODEVICE %2)")
                       .arg(QString::fromLocal8Bit(std::strerror(errno)), device)};
        socket->abort();
        return false;
    }
    // Whatever arrived before the socket was tied may have come from any link.
    while (socket->hasPendingDatagrams())
        socket->readDatagram(nullptr, 0);
    return true;
}

#else

bool bindServerSocket(QUdpSocket *socket, const QHostAddress &address, quint16 port,
                      BindFailure &failure)
{
    if (!socket->bind(address, port, QAbstractSocket::DefaultForPlatform)) {
        failure = {socket->error(), socket->errorString()};
        return false;
    }
    return true;
}

#endif
