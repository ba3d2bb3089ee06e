// libFuzzer target: arbitrary datagrams through the window's receive loop, as
// they arrive on its socket. It runs inside the network lab: the window
// listens on lab0, and each input is broadcast to port 67 from client 1's
// namespace. After each datagram the registry and the table must agree:
// 0 to 10 records, record i in row i and shown there, the other rows hidden,
// no hardware address twice, and a record made exactly when the datagram is
// a DHCPDISCOVER from a new client with room left. Every reply that comes
// back must be a 274-byte BOOTREPLY.
//
// Like an operator, the harness gives every other new client an address,
// so that requests are acknowledged and DISCOVERs offered again, and starts
// over (disconnect, connect) a while after the table is full.

#include "dhcp/dhcpmessage.h"
#include "lab/labsupport.h"
#include "window/netvane.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QStringList>
#include <QTableWidget>
#include <QTimer>

#include <sys/socket.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

netVane *window = nullptr;
QTableWidget *table = nullptr;
int client = -1; // socket on port 68 of eth0 in client 1's namespace
qint64 datagramsRead = 0;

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
}

bool isNewDiscover(const QByteArray &datagram, const QList<netVane::deviceList> &before)
{
    if (datagram.size() < dhcp::optionsOffset || quint8(datagram.at(0)) != dhcp::bootRequest ||
        !window->isDhcpRequest(datagram, dhcp::dhcpDiscover))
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
// and format characters and of line and paragraph separators.
void checkToolTip(const QString &toolTip)
{
    if (toolTip.isEmpty())
        return;
    const QStringList lines = lab::shownToolTip(toolTip).split('\n');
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
        checkToolTip(table->item(row, 0)->toolTip());
        seen.insert(record.chaddr);
    }
    if (seen.size() != records.size())
        fail("two records share a hardware address");
}

// Whether the datagram declines the record's address, as a DHCPDECLINE from
// its hardware address naming it (and this server, or no server) does.
bool isDeclineOf(const QByteArray &datagram, const netVane::deviceList &record)
{
    const QHostAddress server = dhcp::namedServer(datagram);
    // The receive loop takes a DISCOVER or a REQUEST first.
    for (int type : {dhcp::dhcpDiscover, dhcp::dhcpRequest}) {
        if (dhcp::isMessageOfTypeQuietly(datagram, type))
            return false;
    }
    return dhcp::isBootRequest(datagram) &&
           dhcp::isMessageOfTypeQuietly(datagram, dhcp::dhcpDecline) &&
           dhcp::clientHardwareAddress(datagram) == record.chaddr &&
           record.ip.toIPv4Address() != 0 && dhcp::declinedAddress(datagram) == record.ip &&
           (server.isNull() || server == QHostAddress(dhcp::serverIdentifier));
}

void checkReplies()
{
    char reply[2048];
    ssize_t length;
    while ((length = recv(client, reply, sizeof reply, 0)) >= 0) {
        if (length != dhcp::replyLength || quint8(reply[0]) != dhcp::bootReply)
            fail("a reply is not a 274-byte BOOTREPLY");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    const QString problem = lab::notInLab();
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "refusing to run outside the network lab: %s\n", qPrintable(problem));
        std::exit(1);
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(countDatagrams);
    client = lab::clientSocket(1, dhcp::clientPort, true);
    if (client < 0)
        fail("cannot open the client's socket");
    static int argc = 1;
    static char name[] = "fuzz_receive";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
    window = new netVane;
    table = window->findChild<QTableWidget *>("tableWidget");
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
    const QList<netVane::deviceList> before = window->devices();

    const qint64 expected = datagramsRead + 1;
    if (!lab::broadcast(client, datagram, dhcp::serverPort))
        fail("the datagram was not sent");
    // Wait in the event loop, as the program does, until the window has read
    // it; the wake-up timer bounds each wait.
    QElapsedTimer clock;
    clock.start();
    while (datagramsRead < expected) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        if (clock.hasExpired(10000))
            fail("the window did not read the datagram within 10 s");
    }

    const QList<netVane::deviceList> &after = window->devices();
    checkTable(after);
    const bool recorded = after.size() == before.size() + 1;
    if (recorded != isNewDiscover(datagram, before) || (!recorded && after.size() != before.size()))
        fail("a record was made for a datagram that is not a new client's DISCOVER, or none "
             "for one that is");
    // A datagram changes no record, but for the DECLINE of a record's
    // address, which makes it forget that address.
    for (qsizetype i = 0; i < before.size(); ++i) {
        const bool declined =
            after.at(i).ip == QHostAddress("0.0.0.0") && isDeclineOf(datagram, before.at(i));
        if (after.at(i).chaddr != before.at(i).chaddr ||
            (after.at(i).ip != before.at(i).ip && !declined) ||
            after.at(i).netmask != before.at(i).netmask)
            fail("a datagram changed a record's hardware address or addresses");
    }
    if (recorded) {
        const netVane::deviceList &record = after.last();
        if (record.chaddr != datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength) ||
            record.xid != datagram.mid(dhcp::xidOffset, dhcp::xidLength) ||
            record.ip != QHostAddress("0.0.0.0") || record.netmask != QHostAddress("255.255.255.0"))
            fail("a new record does not hold what its DISCOVER carried");
        if (record.row % 2 == 0) {
            auto *edit = qobject_cast<QLineEdit *>(table->cellWidget(record.row, 1));
            edit->setText(QString("198.18.0.%1").arg(100 + record.row));
            click("setAddress");
            // The address is looked for on the link before it is offered.
            QElapsedTimer checking;
            checking.start();
            while (window->checkingAddresses()) {
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
                if (checking.hasExpired(20000))
                    fail("the window was still checking an address after 20 s");
            }
        }
    }
    checkReplies();
    // A full table takes some datagrams before the harness starts over.
    static int whileFull = 0;
    if (after.size() == netVane::deviceRows && ++whileFull == 32) {
        whileFull = 0;
        click("selectPort");
        connectWindow();
    }
    return 0;
}
