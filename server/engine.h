#ifndef SERVER_ENGINE_H
#define SERVER_ENGINE_H

// The bench as the engine keeps it: the server socket on the link the
// operator chose, the devices heard there (a row each), the checks of the
// operator's addresses and the watches of the BOOTP devices, the other
// servers heard, and the watch of the link itself. It shows nothing: it
// tells whoever shows it what changed, through its signals, and takes the
// operator's commands as plain calls. What it decides is in decisions.h.

#include "decisions.h"
#include "device.h"
#include "neighbours.h"
#include "otherservers.h"
#include "problem.h"
#include "serversocket.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QTimer;
class QUdpSocket;
QT_END_NAMESPACE

class LinkWatcher;

namespace dhcp {
struct ClientMessage;
}

class Engine : public QObject
{
    Q_OBJECT

public:
    // What the operator typed for a row.
    struct Typed
    {
        QString ip;
        QString netmask;
    };

    explicit Engine(QObject *parent = nullptr);
    ~Engine() override;

    // Every IPv4 address that is not a loopback address, on every interface
    // that is valid and up, in the system's order: the links to choose from.
    static QList<ServerLink> scan();
    // Opens port 67 on the link, its address and interface named: nothing,
    // or why not (the port stays closed then).
    Problem listen(const ServerLink &link);
    // Closes the port and forgets every device.
    void stop();
    // A press of set-address: what was typed for each recorded row, in row
    // order.
    void setAddresses(const QList<Typed> &typed);
    // Reads what waits on the port, a batch at most (maxDatagramsPerCall).
    void readClients();

    const QList<Device> &devices() const { return rows; }
    // Whether a row's address is still being looked for on the link.
    bool checkingAddresses() const;
    // Whether a BOOTP device is still being looked for at the address it
    // was sent.
    bool watchingForUse() const;
    // While listening: the link it serves.
    const ServerLink &link() const { return listeningOn; }
    const QList<OtherServers::Server> &otherServers() const { return others->heard(); }

signals:
    // A row changed, or was made for a new device (the next row).
    void deviceChanged(int row);
    // Every row is gone.
    void devicesCleared();
    // Listening began, the link is served again, or a datagram came while
    // it is: the window says that it listens.
    void listening();
    // The link cannot be served now, and why; an empty problem: it is
    // served again.
    void awayChanged(const Problem &why);
    // The other servers heard changed (otherServers()).
    void serversHeard();

private:
    void record(const dhcp::ClientMessage &message);
    void answer(int row, const dhcp::ClientMessage &message);
    void setRow(int row, const Device &device);
    Problem send(const QByteArray &reply);
    // Offers the address to the row's device, from `device` as it is then.
    void offer(int row, Device device, const decide::Setting &setting,
               const QString &words = QString());
    Device offered(const Device &device, const QString &words) const;
    void watchIfNeeded();
    void checkOrOffer(int row, const decide::Setting &setting);
    void lookAtChecks();
    Neighbours neighboursNow() const;
    void noteOtherServer(const QHostAddress &source, const dhcp::ServerReply &reply);
    std::optional<int> rowOf(const QByteArray &chaddr) const;
    Problem bindToLink();
    void followLink();
    void beAway(const Problem &why);
    qint64 now() const { return clock.nsecsElapsed(); }

    QUdpSocket *socket = nullptr;
    QList<Device> rows;
    QElapsedTimer clock;
    // Looks at the neighbour table while addresses are checked or watched for.
    QTimer *checkTimer = nullptr;

    // While listening: the link the socket serves, its watch, and why it is
    // away (gone, down, without the chosen address, or its port taken when
    // it came back) since last looked at; empty while it is served.
    ServerLink listeningOn;
    LinkWatcher *linkWatcher = nullptr;
    Problem away;
    // Tries again to bind the port that another program held when the link
    // came back.
    QTimer *rebindTimer = nullptr;
    OtherServers *others = nullptr;
    // Why the neighbour table could not be read the last time; empty when it was.
    mutable QString neighboursUnread;
};

#endif // SERVER_ENGINE_H
