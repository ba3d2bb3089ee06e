// libFuzzer target: arbitrary datagrams through the window's receive loops, as
// they arrive on its sockets. It runs inside the network lab: the window
// listens on lab0, and each input is broadcast from client 1's namespace,
// first to port 68, where the window hears the other servers, then to port
// 67. After each datagram the registry and the table must agree: 0 to 10
// records, record i in row i and shown there, the other rows hidden, no
// hardware address twice. On port 68 no record changes and nothing is sent;
// a server's reply names its source in the status bar and marks the row of
// the device it is for, and any other datagram changes no row. On port 67 a
// record is made exactly when the datagram is a DHCPDISCOVER or a BOOTP
// request from a new client with room left, a record says BOOTP exactly when
// its device last asked by BOOTP (not by a DISCOVER or a REQUEST), and every
// reply that comes back must be a 274-byte BOOTREPLY with a DHCP message type,
// a 250-byte DHCPNAK or a 300-byte BOOTREPLY without a type. The status bar
// names another server or none.
//
// Like an operator, the harness gives every other new client an address,
// so that requests are acknowledged and DISCOVERs offered again, and starts
// over (disconnect, connect) a while after the table is full.

#include "dhcp/dhcpmessage.h"
#include "lab/labsupport.h"
#include "server/engine.h"
#include "server/otherservers.h"
#include "window/netvane.h"
#include "windowfixture.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>
#include <QUdpSocket>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

netVane *window = nullptr;
Engine *engine = nullptr;
QTableWidget *table = nullptr;
QLabel *serverLabel = nullptr; // names the other servers
QUdpSocket *watch = nullptr;   // the window's socket on port 68
int client = -1;               // socket on port 68 of eth0 in client 1's namespace
int markers = -1;              // socket on lab0, for the markers
qint64 datagramsRead = 0;

constexpr int waitMs = 10000;
// Client 1's eth0 has no address (netlab.sh), so what the harness sends from
// there comes from 0.0.0.0, which is none of this machine's: a reply from it
// is another server's.
const QString otherServerText = "另一DHCP服务器：0.0.0.0";

void countDatagrams(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg && message == QLatin1String("Recieve data"))
        ++datagramsRead;
    else if (type != QtDebugMsg)
        std::fprintf(stderr, "%s\n", qPrintable(message));
}

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "fuzz_receive: %s\n", what);
    std::abort();
}

void click(const char *name)
{
    window->findChild<QPushButton *>(QLatin1String(name))->click();
}

void connectWindow()
{
    click("selectPort");
    if (!window->findChild<QPushButton *>("selectPort")->isChecked())
        fail("the window did not bind lab0");
    if (watch->state() != QAbstractSocket::BoundState)
        fail("the window does not hear port 68 on lab0");
    if (serverLabel->text() != " ")
        fail("the window, connected anew, still names another server");
}

// Runs the event loop, as the program does, until `done`; the wake-up timer
// bounds each round.
template <typename Predicate> void runUntil(Predicate done, int ms, const char *failure)
{
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (clock.hasExpired(ms))
            fail(failure);
    }
}

// A DHCPDISCOVER, or a BOOTP request, which needs neither the cookie nor
// the whole 240 bytes, but no option 53; both from an Ethernet address
// (htype 1, hlen 6), as every request that is answered.
bool isBootp(const QByteArray &datagram)
{
    return dhcp::readClientMessage(datagram).kind == dhcp::ClientMessage::Bootp;
}
bool asks(const QByteArray &datagram)
{
    return isBootp(datagram) ||
           (datagram.size() >= dhcp::optionsOffset && quint8(datagram.at(0)) == dhcp::bootRequest &&
            quint8(datagram.at(dhcp::htypeOffset)) == dhcp::htypeEthernet &&
            quint8(datagram.at(dhcp::hlenOffset)) == dhcp::hardwareAddressLength &&
            window->isDhcpRequest(datagram, dhcp::dhcpDiscover));
}

bool isNewClient(const QByteArray &datagram, const QList<netVane::deviceList> &before)
{
    if (!asks(datagram))
        return false;
    const QByteArray chaddr = datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength);
    for (const netVane::deviceList &record : before) {
        if (record.chaddr == chaddr)
            return false;
    }
    return before.size() < netVane::deviceRows;
}

// A device's own words: at most two lines, a host name and a vendor class,
// each as the tool tip shows it no longer than the cap and free of control
// and format characters and of line and paragraph separators; for a BOOTP
// device, after a line "BOOTP", and only then.
void checkToolTip(const QString &toolTip, bool bootp)
{
    QStringList lines = shownToolTip(toolTip).split('\n');
    if (toolTip.isEmpty())
        lines.clear();
    if (bootp != (!lines.isEmpty() && lines.first() == "BOOTP"))
        fail("a tool tip says BOOTP of a DHCP client, or not of a BOOTP device");
    if (bootp)
        lines.removeFirst();
    if (lines.size() > 2)
        fail("a tool tip has more than two lines");
    for (const QString &line : lines) {
        const qsizetype label = line.indexOf(QChar(0xFF1A)); // the full-width colon
        if ((!line.startsWith("主机名：") && !line.startsWith("厂商类别：")) ||
            line.size() - label - 1 > dhcp::clientTextLimit)
            fail("a tool tip line is longer than the cap, or not a host name or vendor class");
        for (const QChar c : line) {
            switch (c.category()) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
                fail("a tool tip shows a control or format character, or a line break of its own");
            default:
                break;
            }
        }
    }
}

void checkTable(const QList<netVane::deviceList> &records)
{
    if (records.size() > netVane::deviceRows)
        fail("more records than rows");
    QSet<QByteArray> seen;
    for (int row = 0; row < netVane::deviceRows; ++row) {
        if (row >= records.size()) {
            if (!table->isRowHidden(row))
                fail("a row without a record is shown");
            continue;
        }
        const netVane::deviceList &record = records.at(row);
        if (record.row != row || table->isRowHidden(row) ||
            table->item(row, 0)->text() != window->macAddressToString(record.chaddr))
            fail("a record is not shown in its own row");
        if (record.chaddr.size() != dhcp::hardwareAddressLength ||
            record.xid.size() != dhcp::xidLength)
            fail("a record's hardware address or xid has the wrong length");
        checkToolTip(table->item(row, 0)->toolTip(), record.bootp);
        seen.insert(record.chaddr);
    }
    if (seen.size() != records.size())
        fail("two records share a hardware address");
}

// Whether the datagram declines the record's address, as a DHCPDECLINE from
// its hardware address naming it (and this server, or no server) does.
bool isDeclineOf(const QByteArray &datagram, const netVane::deviceList &record)
{
    const dhcp::ClientMessage message = dhcp::readClientMessage(datagram);
    return message.kind == dhcp::ClientMessage::Decline && message.chaddr == record.chaddr &&
           record.ip.toIPv4Address() != 0 && message.requested == record.ip &&
           (message.server.isNull() || message.server == QHostAddress(dhcp::serverIdentifier));
}

QStringList statusTexts()
{
    QStringList texts;
    for (int row = 0; row < netVane::deviceRows; ++row)
        texts.append(table->item(row, netVane::statusColumn)->text());
    return texts;
}

void checkLabel(bool replyHeard)
{
    // Only the harness answers as a server; a server is forgotten after five
    // minutes of silence.
    const QString text = serverLabel->text();
    if (text != otherServerText && (replyHeard || text != " "))
        fail("the status bar does not name the one other server, or names one that never "
             "answered");
}

// What the window sent since the last call: it is all in once a marker,
// broadcast on lab0 after it, is back. Each reply must be a BOOTREPLY: of
// 274 bytes with a DHCP message type, a DHCPNAK of 250, or a BOOTP client's
// of 300 without a type.
// Datagrams that the harness broadcast to port 68 come back too, from that
// port.
int takeReplies()
{
    static int markersSent = 0;
    const QByteArray marker = "fuzz_receive marker " + QByteArray::number(++markersSent);
    if (!lab::broadcast(markers, marker, dhcp::clientPort))
        fail("the marker was not sent");
    int replies = 0;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        char datagram[2048];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t length = recvfrom(client, datagram, sizeof datagram, 0,
                                        reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (length < 0) {
            if (clock.hasExpired(waitMs))
                fail("the marker did not come back within 10 s");
            // Interrupted or not, the clock above ends the wait.
            pollfd readable{client, POLLIN, 0};
            poll(&readable, 1, int(waitMs - qMin<qint64>(clock.elapsed(), waitMs)));
            continue;
        }
        if (ntohs(from.sin_port) != dhcp::serverPort) {
            if (QByteArray(datagram, length) == marker)
                return replies;
            continue;
        }
        const QByteArray reply(datagram, length);
        const std::optional<dhcp::ServerReply> heard = dhcp::serverReply(reply);
        qsizetype expectedLength = dhcp::replyLength;
        if (heard && heard->type == dhcp::bootpReply)
            expectedLength = dhcp::bootpMinimumLength;
        else if (heard && heard->type == dhcp::dhcpNak)
            expectedLength = dhcp::nakLength;
        if (!heard || reply.size() != expectedLength)
            fail("a reply is not a 274-byte BOOTREPLY with a DHCP message type, a 250-byte "
                 "DHCPNAK, or a 300-byte one without a type");
        ++replies;
    }
}

bool sameRecords(const QList<netVane::deviceList> &a, const QList<netVane::deviceList> &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a.at(i).row != b.at(i).row || a.at(i).chaddr != b.at(i).chaddr ||
            a.at(i).xid != b.at(i).xid || a.at(i).ip != b.at(i).ip ||
            a.at(i).netmask != b.at(i).netmask || a.at(i).bootp != b.at(i).bootp)
            return false;
    }
    return true;
}

// What a row's status says once another server answered its device.
QString answeredText(const dhcp::ServerReply &reply)
{
    if (reply.type == dhcp::dhcpNak)
        return "另一服务器拒绝";
    return reply.yiaddr.isNull() ? "另一服务器" : "他处：" + reply.yiaddr.toString();
}

// The datagram to port 68, where the window hears the other servers. It
// arrives before the empty datagram sent after it to port 67, so once the
// window has read that one and nothing waits on port 68, it has read this.
void toClientPort(const QByteArray &datagram)
{
    const QList<netVane::deviceList> before = window->devices();
    const QStringList statusBefore = statusTexts();
    const qint64 expected = datagramsRead + 1;
    if (!lab::broadcast(client, datagram, dhcp::clientPort) ||
        !lab::broadcast(client, QByteArray(), dhcp::serverPort))
        fail("the datagram to port 68 was not sent");
    runUntil([&] { return datagramsRead >= expected && !watch->hasPendingDatagrams(); }, waitMs,
             "the window did not read the datagram to port 68 within 10 s");

    if (!sameRecords(window->devices(), before))
        fail("a datagram to port 68 changed the records");
    checkTable(window->devices());
    const std::optional<dhcp::ServerReply> reply = dhcp::serverReply(datagram);
    checkLabel(reply.has_value());
    // A reply for a recorded device turns its row red; no other row changes.
    for (int row = 0; row < netVane::deviceRows; ++row) {
        const QTableWidgetItem *status = table->item(row, netVane::statusColumn);
        const bool answered =
            reply && row < before.size() && before.at(row).chaddr == reply->chaddr;
        if (answered ? status->text() != answeredText(*reply) ||
                           status->foreground().color() != QColor(Qt::red)
                     : status->text() != statusBefore.at(row))
            fail("a datagram to port 68 did not mark the row of the device it answered, or "
                 "changed another row");
    }
    if (takeReplies() != 0)
        fail("a datagram to port 68 made the window send");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString problem = lab::notInLab();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "refusing to run outside the network lab: %s\n", qPrintable(problem));
        std::exit(1);
    }
    // Datagrams sent from one CPU arrive in the order they were sent: the
    // input to port 68 before the empty datagram after it, the window's
    // replies before the marker.
    lab::pinToOneCpu();
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(countDatagrams);
    client = lab::clientSocket(1, dhcp::clientPort, true);
    if (client < 0)
        fail("cannot open the client's socket");
    markers = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (markers < 0 || setsockopt(markers, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(markers, SOL_SOCKET, SO_BINDTODEVICE, lab::lab0, sizeof lab::lab0 - 1) != 0)
        fail("cannot open the markers' socket");
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    window = new netVane;
    engine = window->findChild<Engine *>();
    table = window->findChild<QTableWidget *>("tableWidget");
    serverLabel = window->findChild<QLabel *>("otherServerLabel");
    // The engine's own socket is its child; the one on port 68 is the
    // other servers' watch's.
    if (engine) {
        if (const auto *others = engine->findChild<OtherServers *>())
            watch = others->findChild<QUdpSocket *>();
    }
    if (!engine || !serverLabel || !watch)
        fail("the window has no engine, no label for the other servers, or no socket for port 68");
    click("checkPort");
    const int lab0 = window->findChild<QComboBox *>("scanCombo")->findText(lab::lab0Item);
    if (lab0 < 0)
        fail("lab0 was not found by the scan");
    window->findChild<QComboBox *>("scanCombo")->setCurrentIndex(lab0);
    connectWindow();
    static QTimer wakeUp;
    wakeUp.start(500);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > 65507) // the most a UDP datagram over IPv4 carries
        return -1;
    const QByteArray datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    toClientPort(datagram);

    const QList<netVane::deviceList> before = window->devices();
    // The window's own question to the other servers, heard back, is
    // dropped without a line: the empty datagram after it is read instead.
    const bool ownQuestion = engine->findChild<OtherServers *>()->isOwnQuestion(datagram);
    const qint64 expected = datagramsRead + 1;
    if (!lab::broadcast(client, datagram, dhcp::serverPort) ||
        (ownQuestion && !lab::broadcast(client, QByteArray(), dhcp::serverPort)))
        fail("the datagram was not sent");
    runUntil([&] { return datagramsRead >= expected; }, waitMs,
             "the window did not read the datagram within 10 s");

    const QList<netVane::deviceList> &after = window->devices();
    checkTable(after);
    const bool recorded = after.size() == before.size() + 1;
    if (recorded != (!ownQuestion && isNewClient(datagram, before)) ||
        (!recorded && after.size() != before.size()))
        fail("a record was made for a datagram that is not a new client's DISCOVER or BOOTP "
             "request, or none for one that is");
    // A datagram changes no record, but for the DECLINE of a record's
    // address, which makes it forget that address.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const bool declined =
            after.at(i).ip == QHostAddress("0.0.0.0") && isDeclineOf(datagram, before.at(i));
        if (after.at(i).chaddr != before.at(i).chaddr ||
            (after.at(i).ip != before.at(i).ip && !declined) ||
            after.at(i).netmask != before.at(i).netmask)
            fail("a datagram changed a record's hardware address or addresses");
        // A recorded device that asks again says how; one that requests by
        // DHCP asks by DHCP.
        bool bootp = before.at(i).bootp;
        if (!ownQuestion &&
            datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength) == before.at(i).chaddr) {
            if (asks(datagram))
                bootp = isBootp(datagram);
            else if (dhcp::readClientMessage(datagram).kind == dhcp::ClientMessage::Request)
                bootp = false;
        }
        if (after.at(i).bootp != bootp)
            fail("a record says BOOTP of a device that last asked by DHCP, or the other way");
    }
    if (recorded) {
        const netVane::deviceList &record = after.last();
        if (record.chaddr != datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength) ||
            record.xid != datagram.mid(dhcp::xidOffset, dhcp::xidLength) ||
            record.ip != QHostAddress("0.0.0.0") ||
            record.netmask != QHostAddress("255.255.255.0") || record.bootp != isBootp(datagram))
            fail("a new record does not hold what its DISCOVER or BOOTP request carried");
        if (record.row % 2 == 0) {
            auto *edit = qobject_cast<QLineEdit *>(table->cellWidget(record.row, 1));
            // Off lab0's subnets, so offered at once: one in its subnets is
            // first looked for on the link, for a second with nobody there,
            // which once took most of the harness's time.
            edit->setText(QString("198.18.40.%1").arg(100 + record.row));
            click("setAddress");
            if (engine->checkingAddresses())
                fail("an address off the link's subnets is looked for before it is offered");
        }
    }
    takeReplies();
    checkLabel(false);
    // A full table takes some datagrams before the harness starts over.
    static int whileFull = 0;
    if (after.size() == netVane::deviceRows && ++whileFull == 32) {
        whileFull = 0;
        click("selectPort");
        connectWindow();
    }
    return 0;
}
