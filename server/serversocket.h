#ifndef SERVER_SERVERSOCKET_H
#define SERVER_SERVERSOCKET_H

// How the DHCP and TFTP server sockets are tied to the link the operator
// chose, and how their replies leave on that link. What each platform needs differs; the
// build picks one file: serversocket_linux.cpp or serversocket_win.cpp.

#include "problem.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QString>

QT_BEGIN_NAMESPACE
class QNetworkInterface;
class QUdpSocket;
QT_END_NAMESPACE

// Datagrams one read of a socket takes before it lets the event loop handle
// its other events: under a flood a socket never runs dry, and the window
// must still paint and take clicks. What is left raises readyRead again on
// the next round of the event loop.
constexpr int maxDatagramsPerCall = 64;

// The local link the operator chose: the address of the combo item and the
// interface it names, and the index of the interface the socket is tied to.
struct ServerLink
{
    QHostAddress address;
    QString interfaceName; // as the scan shows it
    int interfaceIndex = 0;
};

// The interface by the name the scan showed (humanReadableName: on Windows
// the adapter's friendly name); the same address may sit on more than one.
// An invalid one when there is none of that name now.
QNetworkInterface interfaceNamed(const QString &name);

// Binds the socket to the DHCP server port so that it hears the clients on
// `networkInterface` that reach `address`, and lets no other server in on
// that link; or to the client port, shared with this machine's own DHCP
// client, so that it hears the other servers' replies on that link; or to
// the TFTP port (69), as the server port, for the requests of that link
// alone. On Linux
// a failed bind leaves the socket as it was, so that a socket that is rebound
// keeps its port until the new one is had. The problem's message is the
// cause in a few words ("端口已被占用").
Problem bindServerSocket(QUdpSocket *socket, const QNetworkInterface &networkInterface,
                         const QHostAddress &address, quint16 port);

// A failed bind's cause in the operator's few words, from the socket error
// the system's words go with (serversocket.cpp, for both platforms).
Problem bindProblem(QAbstractSocket::SocketError error, const QString &detail);

// Whether the socket, bound on the link before, has to be bound again now
// that the link is there, on the interface of that index: after an adapter
// was plugged back (a new index under the old name), and where the socket is
// bound to the address rather than tied to the interface, after the link
// was away or lost its address meanwhile. Each platform's own.
bool mustBindAgain(int interfaceIndexNow, const ServerLink &link, bool wasAway);

// Broadcasts the datagram to `port` on the link, from the link's address;
// nothing when it went out, else the system's words.
Problem broadcastOnLink(QUdpSocket *socket, const ServerLink &link, const QByteArray &datagram,
                        quint16 port);

// The socket of one TFTP transfer, whose port is the transfer's own (its
// transfer identifier, RFC 1350): bound to the link's address on a port the
// system picks, tied to the link where the system lets any program do so,
// and connected to the client's address and port, so that the system hands
// it nothing from any other sender. Non-blocking. The native descriptor, or
// -1 with the system's words in `problem`.
qintptr openTransferSocket(const ServerLink &link, const QHostAddress &client, quint16 clientPort,
                           Problem &problem);
// The next datagram waiting on a transfer socket, into `buffer` (cut to
// `size`): its length, or -1 when none is waiting. An error the system held
// for the socket (the client's port unreachable, say) is passed over.
qint64 receiveOnTransferSocket(qintptr socket, char *buffer, qint64 size);
// Sends one datagram to the client; false when the system did not take it
// (a full send buffer among them: the retransmission makes up for it).
bool sendOnTransferSocket(qintptr socket, const char *data, qint64 size);
// Waits up to `ms` for a datagram on a transfer's socket: whether one came.
bool waitOnTransferSocket(qintptr socket, int ms);
void closeTransferSocket(qintptr socket);

#endif // SERVER_SERVERSOCKET_H
