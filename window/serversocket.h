#ifndef WINDOW_SERVERSOCKET_H
#define WINDOW_SERVERSOCKET_H

// How the DHCP server socket is tied to the link the operator chose, and how
// its replies leave on that link. What each platform needs differs; the
// build picks one file: serversocket_linux.cpp or serversocket_win.cpp.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

QT_BEGIN_NAMESPACE
class QNetworkInterface;
class QUdpSocket;
QT_END_NAMESPACE

// The local link the operator chose: the address of the combo item and the
// interface it names, and the index of the interface the socket is tied to.
struct ServerLink
{
    QHostAddress address;
    QString interfaceName; // as the scan shows it
    int interfaceIndex = 0;
};

// Why a bind failed: the socket's own error where the system named one
// (UnknownSocketError otherwise), and a text that says it in full.
struct BindFailure
{
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    QString text;
};

// Binds the socket to the DHCP server port so that it hears the clients on
// `networkInterface` that reach `address`, and lets no other server in on
// that link; or to the client port, shared with this machine's own DHCP
// client, so that it hears the other servers' replies on that link. On Linux
// a failed bind leaves the socket as it was, so that a socket that is rebound
// keeps its port until the new one is had.
bool bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                      const QHostAddress &address, quint16 port, BindFailure &failure);

// Whether the bound socket is tied to the interface and so hears the link
// again by itself when the chosen address or the carrier comes back (Linux),
// or is bound to the address and has to be bound again then (Windows).
extern const bool socketTiedToInterface;

// Broadcasts the datagram to `port` on the link, from the link's address;
// an empty text when it went out, else the system's words.
QString broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                        quint16 port);

#endif // WINDOW_SERVERSOCKET_H
