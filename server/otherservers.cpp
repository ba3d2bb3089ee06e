#include "otherservers.h"

#include <QDebug>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QRandomGenerator>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>
#include <optional>

namespace {

// The interface's own hardware address as DHCP carries it; six zeros when
// it has none of six bytes.
QByteArray hardwareAddressOf(const QNetworkInterface &networkInterface)
{
    const QByteArray address =
        QByteArray::fromHex(networkInterface.hardwareAddress().toLatin1().replace(':', ""));
    return address.size() == dhcp::hardwareAddressLength
               ? address
               : QByteArray(dhcp::hardwareAddressLength, '\0');
}

} // namespace

OtherServers::OtherServers(QObject *parent) : QObject(parent)
{
    clock.start();
    socket = new QUdpSocket(this);
    connect(socket, &QIODevice::readyRead, this, &OtherServers::readReplies);
    silence = new QTimer(this);
    silence->setSingleShot(true);
    connect(silence, &QTimer::timeout, this, &OtherServers::forgetSilent);
}

void OtherServers::start(QUdpSocket *serverSocket, const QNetworkInterface &networkInterface,
                         const ServerLink &link)
{
    stop();
    if (const Problem problem =
            bindServerSocket(socket, networkInterface, link.address, dhcp::clientPort)) {
        qDebug() << "other servers not heard:" << problem.detail;
        return;
    }
    // One question, answered by every server on the link with a broadcast;
    // no lease is taken, since nothing follows it. Port 67 hears it too.
    QByteArray xid(dhcp::xidLength, Qt::Uninitialized);
    const quint32 random = QRandomGenerator::global()->generate();
    for (int i = 0; i < dhcp::xidLength; ++i)
        xid[i] = char(random >> (8 * i));
    question = dhcp::discover(xid, hardwareAddressOf(networkInterface));
    if (const Problem problem = broadcastOnLink(serverSocket, link, question, dhcp::serverPort))
        qDebug() << "question to other servers not sent:" << problem.detail;
}

void OtherServers::stop()
{
    socket->abort();
    silence->stop();
    question.clear();
    ownReplies.clear();
    ownRepliesSent.clear();
    if (!servers.isEmpty()) {
        servers.clear();
        emit heardChanged();
    }
}

bool OtherServers::isOwnQuestion(const QByteArray &datagram) const
{
    // Byte for byte: a client's message that merely shares its xid is heard.
    return !question.isEmpty() && datagram == question;
}

void OtherServers::sent(const QByteArray &reply)
{
    if (!socket->isValid())
        return;
    const qint64 now = clock.elapsed();
    forgetOwnReplies(now);
    ++ownReplies[reply];
    ownRepliesSent.enqueue({reply, now});
    if (ownRepliesSent.size() > maxOwnReplies)
        forgetOldestOwnReply();
}

bool OtherServers::isOwnReply(const QByteArray &datagram) const
{
    // Byte for byte: another server that names this one's identifier, or
    // sends from this machine's address, still sends replies of its own.
    return ownReplies.contains(datagram);
}

void OtherServers::forgetOwnReplies(qint64 now)
{
    while (!ownRepliesSent.isEmpty() && now - ownRepliesSent.head().second > ownReplyMemoryMs)
        forgetOldestOwnReply();
}

void OtherServers::forgetOldestOwnReply()
{
    // The same reply may have been sent again since, and is remembered
    // until its last sending goes.
    const QByteArray oldest = ownRepliesSent.dequeue().first;
    const auto sent = ownReplies.find(oldest);
    if (--*sent == 0)
        ownReplies.erase(sent);
}

void OtherServers::readReplies()
{
    // Read in batches, as the server port is: a flood of replies must not
    // keep the window from painting.
    bool changed = false;
    const qint64 now = clock.elapsed();
    forgetOwnReplies(now);
    for (int n = 0; n < maxDatagramsPerCall && socket->hasPendingDatagrams(); ++n) {
        const QNetworkDatagram datagram = socket->receiveDatagram();
        const QHostAddress source = datagram.senderAddress();
        // Most are the engine's own replies, come back.
        if (isOwnReply(datagram.data()))
            continue;
        const std::optional<dhcp::ServerReply> reply = dhcp::serverReply(datagram.data());
        if (!reply)
            continue;
        const auto known = std::find_if(servers.begin(), servers.end(), [&](const Server &server) {
            return server.source == source;
        });
        if (known == servers.end())
            qDebug() << "other DHCP server:" << source.toString();
        else
            servers.erase(known);
        servers.prepend({source, *reply, now});
        if (servers.size() > maxServers)
            servers.removeLast();
        changed = true;
        emit replyHeard(source, *reply);
    }
    if (changed) {
        armSilence();
        emit heardChanged();
    }
}

void OtherServers::armSilence()
{
    // The server heard longest ago is the next to fall silent.
    if (servers.isEmpty()) {
        silence->stop();
        return;
    }
    const qint64 quietFor = clock.elapsed() - servers.last().heardAt;
    silence->start(int(qMax<qint64>(0, silenceLimit - quietFor)));
}

void OtherServers::forgetSilent()
{
    // Newest first: the silent ones are at the end.
    const qint64 now = clock.elapsed();
    while (!servers.isEmpty() && now - servers.last().heardAt >= silenceLimit)
        servers.removeLast();
    armSilence();
    emit heardChanged();
}
