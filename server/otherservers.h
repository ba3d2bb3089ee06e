#ifndef SERVER_OTHERSERVERS_H
#define SERVER_OTHERSERVERS_H

#include "dhcp/dhcpmessage.h"
#include "serversocket.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>

#include <utility>

QT_BEGIN_NAMESPACE
class QNetworkInterface;
class QTimer;
class QUdpSocket;
QT_END_NAMESPACE

// The other DHCP servers on the link the engine serves. A router or a
// forgotten server answers a device at once, while the operator is still
// typing, and the device takes that offer. So while the engine listens this
// holds the client port on the link, asks once who answers there, and keeps
// every server it hears until that one has been silent for a while.
class OtherServers : public QObject
{
    Q_OBJECT

public:
    // A server heard, by the source address of its replies, and the last
    // reply it sent. A reply that the engine did not send is another
    // server's, whatever source it claims, this machine's own addresses too.
    struct Server
    {
        QHostAddress source;
        dhcp::ServerReply reply;
        qint64 heardAt = 0; // on clock, in milliseconds
    };

    // How long a server stays known after its last reply.
    static constexpr int silenceLimitMs = 5 * 60 * 1000;
    // How long, and how many of, the engine's replies are remembered: they
    // come back within milliseconds, but a flood may keep them waiting.
    static constexpr int ownReplyMemoryMs = 5000;
    static constexpr int maxOwnReplies = 1024;
    // The most servers kept; a newer one pushes out the one heard longest
    // ago (a flood of replies from made-up sources must not grow the list
    // for ever).
    static constexpr int maxServers = 32;

    explicit OtherServers(QObject *parent = nullptr);

    // Holds port 68 on the link and asks from `serverSocket` (which holds
    // port 67 there) who answers; the servers heard before are forgotten.
    // When the port cannot be had, nothing is heard, and a debug line says
    // why.
    void start(QUdpSocket *serverSocket, const QNetworkInterface &networkInterface,
               const ServerLink &link);
    // Lets the port go and forgets every server.
    void stop();

    // Whether the datagram is the question this sent, heard on port 67.
    bool isOwnQuestion(const QByteArray &datagram) const;
    // A reply the engine sent to the client port: it comes back to this
    // machine's own port 68 too, and is not another server's.
    void sent(const QByteArray &reply);
    // Newest first.
    const QList<Server> &heard() const { return servers; }
    void setSilenceLimit(int milliseconds) { silenceLimit = milliseconds; }

signals:
    void heardChanged();
    // A reply of another server, as it came: the engine looks for the
    // device it names.
    void replyHeard(const QHostAddress &source, const dhcp::ServerReply &reply);

private:
    void readReplies();
    bool isOwnReply(const QByteArray &datagram) const;
    void forgetOwnReplies(qint64 now);
    void forgetOldestOwnReply();
    void armSilence();
    void forgetSilent();

    QUdpSocket *socket = nullptr;
    QTimer *silence = nullptr;
    QElapsedTimer clock;
    int silenceLimit = silenceLimitMs;
    QByteArray question; // as sent, while listening
    QList<Server> servers;
    // The engine's replies of the last few seconds, as sent: how often each
    // was sent, and each sending in order with its time, oldest first.
    QHash<QByteArray, int> ownReplies;
    QQueue<std::pair<QByteArray, qint64>> ownRepliesSent;
};

#endif // SERVER_OTHERSERVERS_H
