#ifndef TESTS_LAB_LABSUPPORT_H
#define TESTS_LAB_LABSUPPORT_H

// What the lab tests share: the check that they run inside the lab, the
// client end of a lab link, a marker that orders what a client received,
// DHCP client messages; and (logcapture.h) a capture of the debug log.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QObject>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "logcapture.h"

namespace lab {

// The links to the clients and the server's addresses on them, as
// tests/lab/netlab.sh makes them and exports them to the lab's scripts
// (NETVANE_LAB_LINK0, NETVANE_LAB_ADDRESS0, ...).
inline constexpr char lab0[] = "lab0"; // to eth0 of client 1
inline constexpr char lab1[] = "lab1"; // to eth0 of client 2
inline constexpr char lab0Address[] = "198.18.0.1";
inline constexpr char lab0SecondAddress[] = "198.18.10.1";
inline constexpr char lab1Address[] = "198.19.0.1";
inline const QHostAddress serverAddress(lab0Address);
// The hardware addresses of the clients' eth0, as links.sh gives them.
inline const QByteArray client1Mac = QByteArray::fromHex("020000000101");
inline const QByteArray client2Mac = QByteArray::fromHex("020000000201");
// The third host on lab0's segment that holdAddress() sets up, and client 1's
// end of lab0 from then on (a bridge with client1Mac; eth0 is its port).
inline const QByteArray holderMac = QByteArray::fromHex("020000000301");
inline constexpr char clientBridge[] = "br0";

// The server namespace's interfaces.
inline const QStringList interfaceNames = {"lo", lab0, lab1, "lab6", "labdown"};

// What the scan lists for an address on a link: "198.18.0.1 (lab0)".
inline QString scanItem(const QString &address, const QString &link)
{
    return address + " (" + link + ')';
}
inline const QString lab0Item = scanItem(lab0Address, lab0);
inline const QString lab0SecondItem = scanItem(lab0SecondAddress, lab0);
inline const QString lab1Item = scanItem(lab1Address, lab1);

// Empty when the process sees only the lab's interfaces, else what is wrong.
// Every lab test refuses to run otherwise: no datagram may reach a real link.
QString notInLab();

// Namespace of client 1 (on lab0) or 2 (on lab1), or of the third host on
// lab0's segment that holdAddress() sets up.
inline constexpr int holderHost = 3;
QString clientNamespace(int client);

// A UDP socket bound to `port` on `interface` of the client's namespace (to
// one address of it, when `address` names one), able to broadcast, made
// there and usable from this one; -1 on failure. The caller closes it.
int clientSocket(int client, quint16 port, bool nonBlocking = false, const char *interface = "eth0",
                 const char *address = nullptr);
// Broadcasts the datagram from such a socket to 255.255.255.255:port.
bool broadcast(int socket, const QByteArray &datagram, quint16 port = 67);

// A socket of another program on `port` of this namespace: tied to `link`
// first (none: every link), then bound to `address`, sharing the port when
// `shared` (as dnsmasq and dhclient do). -1 with errno set when the bind is
// refused. The caller closes it.
int portHolder(const QString &address, const QByteArray &link, bool shared, quint16 port = 67);

// Pulls lab0 or lab1 out (unplug) or plugs it back in (plug), as
// tests/lab/links.sh does; a link plugged back is a new interface.
bool replug(const char *action, const char *link);
// Sets client 1's end of lab0 down or up: lab0 loses its carrier, or has it
// again, as when its cable is pulled or plugged back.
bool setFarEnd(const char *state);
// Adds (add) or removes (del) a /24 address of the server's on `link`.
bool changeAddress(const char *action, const char *address, const char *link);
// Adds (add) or removes (del) an address ("198.18.0.77/24") on `interface`
// of client 1's namespace, as a device that takes or drops it.
bool changeClientAddress(const char *action, const QString &addressWithPrefix,
                         const char *interface = "eth0");
// Puts a third host with holderMac on lab0's segment, holding the address
// ("198.18.0.50/24"; another call adds one), as `links.sh hold` does. Client
// 1's programs then run on clientBridge.
bool holdAddress(const char *addressWithPrefix);
// Takes the third host off the segment again (links.sh unhold).
bool removeHolder();

// Runs the rest of the process on one CPU, so that datagrams it sends on a
// veth link are delivered in the order they were sent.
void pinToOneCpu();

// A BOOTREQUEST of DHCP message type `type` from `chaddr` with `xid`, with
// option 53 first, then `options`, then END.
QByteArray clientMessage(int type, const QByteArray &chaddr, const QByteArray &xid,
                         const QByteArray &options = {});
QByteArray macAddress(int n); // 02:00:00:00:AA:nn, a client address of the tests' own

struct Datagram
{
    QHostAddress source;
    quint16 sourcePort = 0;
    QByteArray data;
};

// The client end of a lab link: tests/lab/peer.py on port 68 of `interface`
// in a client namespace, which broadcasts what it is told to port 67 and
// reports every datagram that reaches it.
class Peer : public QObject
{
    Q_OBJECT

public:
    explicit Peer(int client, const QString &interface = "eth0");
    ~Peer() override;

    bool start();
    // Broadcasts to 255.255.255.255:port and waits until it went out.
    bool send(const QByteArray &datagram, quint16 port = 67);
    // The same for each in turn, waiting once for them all.
    bool sendAll(const QList<QByteArray> &datagrams, quint16 port = 67);
    const QList<Datagram> &received() const { return datagrams; }

    // What reached the client since the last call, in order: the server side
    // sends a marker after everything the window may have sent, and once the
    // marker is back, nothing sent before it can still be on its way.
    QList<Datagram> takeUntilMarker();

private:
    void readLines();

    int client;
    QString interface;
    QProcess process;
    QByteArray pending;
    bool ready = false;
    int sent = 0;
    QList<Datagram> datagrams;
    qsizetype taken = 0;
    int markers = 0;
};

// A real DHCP client (busybox udhcpc, ISC dhclient or dhcpcd) on `interface`
// of a client namespace, with a script that only writes down each event and
// what the client was given. udhcpc and dhclient configure nothing; dhcpcd
// probes the address it is given with ARP (declining it if another host
// answers, so BOUND comes 4 to 6 s after the ACK), puts it on the interface
// with no default route, and takes it off again when it stops. dhcpcd's
// files stay in the client's own directory.
class RealClient
{
public:
    // `options` are udhcpc's or dhcpcd's own (-t, -T, -A for udhcpc's timers);
    // dhclient takes none, but may start with `leases` in its leases file.
    RealClient(const QString &program, int client, const QStringList &options = {},
               const QString &interface = "eth0", const QByteArray &leases = {});
    ~RealClient();

    bool started();
    // Each event line as a map: "event" and the key=value pairs.
    QList<QMap<QString, QString>> lines() const;
    int count(const QString &event) const;
    QMap<QString, QString> last(const QString &event) const;

private:
    QString events() const { return directory.filePath("events"); }

    QTemporaryDir directory;
    QProcess process;
    qint64 group = 0;        // the client's process group: what it started ends with it
    bool configures = false; // dhcpcd: asked to stop, it takes its address off again
};

// The file whole, in a folder made for it if need be: whether it was.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes; none when it cannot be read.
QByteArray readFile(const QString &path);

} // namespace lab

#define REQUIRE_LAB()                                                                              \
    do {                                                                                           \
        const QString problem = lab::notInLab();                                                   \
        if (!problem.isEmpty())                                                                    \
            QFAIL(qPrintable("refusing to run outside the network lab: " + problem));              \
    } while (false)

#endif // TESTS_LAB_LABSUPPORT_H
