#ifndef WINDOW_SERVERSOCKET_H
#define WINDOW_SERVERSOCKET_H

// How the DHCP server socket is tied to the link the operator chose, how its
// replies leave on that link, and how the window hears that the link went
// away or came back. What each platform needs differs; the build picks one
// file: serversocket_linux.cpp or serversocket_win.cpp.

#include <QAbstractSocket>
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include <memory>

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

// Tells, with linksChanged(), that an interface or an address of this
// machine came, went or changed, as far as the system announces it; where
// announcements may be missed, also when a look at the chosen link finds it
// changed. It runs from its making to its end, which the window ties to
// listening.
class LinkWatcher : public QObject
{
    Q_OBJECT

public:
    LinkWatcher(const ServerLink &link, QObject *parent = nullptr);
    ~LinkWatcher() override;

    // Whether the system said, since the last call, that the chosen
    // address or its interface went away, even if it is back by now.
    bool takeLoss();

signals:
    void linksChanged();

private:
    struct Watch; // the platform's own
    std::unique_ptr<Watch> watch;
};

#endif // WINDOW_SERVERSOCKET_H
