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
#include "eventrecord.h"
#include "knowndevices.h"
#include "neighbours.h"
#include "otherservers.h"
#include "problem.h"
#include "serversocket.h"
#include "tftp.h"

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

QT_BEGIN_NAMESPACE
class QTimer;
class QUdpSocket;
QT_END_NAMESPACE

class LinkWatcher;
class TftpServer;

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
    // The row's address offered once more, through the same check as a
    // press, also the one the device declined: the operator knows better
    // than its probe. The row's own offers to the device's next DISCOVERs
    // still leave that one out.
    void offerAgain(int row, const Typed &typed);
    // Takes the row's device off the table, to make room: the rows after it
    // move up, as they are. Its entry among the known devices stays: the
    // operator's name and address for it are not lost to a full table.
    void forget(int row);
    // Reads what waits on the port, a batch at most (maxDatagramsPerCall).
    void readClients();

    // The devices known from before, found at a hash look-up for each
    // datagram, and what is done with them.
    const KnownDeviceList &knownDevices() const { return known; }
    void setKnownDevices(const QList<KnownDevice> &devices);
    void putKnownDevice(const KnownDevice &device);
    void removeKnownDevice(const QByteArray &chaddr);
    const KnownDeviceOptions &knownOptions() const { return options; }
    void setKnownOptions(const KnownDeviceOptions &chosen) { options = chosen; }
    // Where no operator forgets rows to make room: a new known device that
    // finds the table full takes the place of the oldest row whose exchange
    // has ended (decide::exchangeEnded); another device is turned away, as
    // the table is full. Off by default: the window's operator chooses.
    void setMakesRoom(bool makes) { makesRoom = makes; }

    // The boot files and the server's addresses that the replies give; the
    // boot folder is served by TFTP on the link while listening.
    const BootSettings &bootSettings() const { return boot; }
    void setBootSettings(const BootSettings &chosen);

    // What became of the devices since the program started.
    const EventRecord &record() const { return events; }
    // The datagrams of devices not on the list, not answered while only
    // known devices are.
    qint64 notKnownHeard() const { return notKnownCount; }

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
    // The known devices changed: by a call, or `remembered` an acknowledged
    // device by the engine itself.
    void knownDevicesChanged(bool remembered);
    // The row's device was forgotten; the rows after it moved up.
    void deviceForgotten(int row);
    // A device asked while every row was taken: once, until a row is free.
    void tableFull(const QByteArray &chaddr);
    // The record grew by this.
    void eventRecorded(const DeviceEvent &event);
    // The boot folder is served on the link, or is not, and why (port 69
    // could not be opened); an empty problem: it is served, or none is set.
    void bootServed(const Problem &why);

private:
    void recordDevice(const dhcp::ClientMessage &message);
    bool turnedAway(const dhcp::ClientMessage &message, DeviceEvent::Kind why);
    // Which device, other than the row's, was offered or holds the address,
    // or has it kept for it among the known devices: its hardware address
    // and name.
    std::optional<KnownDevice> holderOf(const QHostAddress &ip, int row) const;
    void note(DeviceEvent::Kind kind, const Device &device, const QHostAddress &address = {},
              const RowStatus &status = {});
    void remember(const Device &device);
    void knownChanged(bool remembered);
    void answer(int row, const dhcp::ClientMessage &message);
    void setRow(int row, const Device &device);
    Problem send(const QByteArray &reply);
    // Offers the address to the row's device, from `device` as it is then.
    void offer(int row, Device device, const decide::Setting &setting,
               const QString &words = QString());
    Device offered(const Device &device, const QString &words) const;
    void watchIfNeeded();
    void pressRow(int row, const Typed &typed, bool again);
    void checkOrOffer(int row, const decide::Setting &setting);
    void lookAtChecks();
    Neighbours neighboursNow() const;
    void noteOtherServer(const QHostAddress &source, const dhcp::ServerReply &reply);
    std::optional<int> rowOf(const QByteArray &chaddr) const;
    std::optional<int> settledRow() const;
    void removeRow(int row);
    Problem bindToLink();
    void followLink();
    void beAway(const Problem &why);
    qint64 now() const { return clock.nsecsElapsed(); }
    decide::Replies replies() const { return {boot, listeningOn.address}; }
    // Opens port 69 for the boot folder on the link as it is now, or
    // closes it when there is nothing to serve.
    void serveBoot();
    void followTransfer(const tftp::Transfer &transfer);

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

    KnownDeviceList known;
    KnownDeviceOptions options;
    BootSettings boot;
    TftpServer *tftp = nullptr;
    // Tries port 69 again, as rebindTimer port 67, while another program
    // holds it.
    QTimer *bootRetryTimer = nullptr;
    Problem bootProblem; // why the boot folder is not served, as last told
    // The transfers of hosts without a row, recorded as they start, and how
    // many events each such address has in the record: a host that asks
    // again and again cannot push the devices' history out of it.
    QSet<quint64> rowlessTransfers;
    QHash<quint32, int> rowlessEvents;
    static constexpr int rowlessEventsKept = 64;
    EventRecord events;
    qint64 notKnownCount = 0;
    // The devices turned away since a row was last free (the table full)
    // or since listening began (not known): each is recorded once, up to
    // a bound, so that a flood of made-up addresses cannot grow them.
    QSet<QByteArray> turnedAwayOnce;
    static constexpr qsizetype turnedAwayKept = 1024;
    bool fullTold = false;
    bool makesRoom = false;
};

#endif // SERVER_ENGINE_H
