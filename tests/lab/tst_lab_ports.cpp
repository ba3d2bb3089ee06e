// The scan and the connect toggle against the lab's interfaces: what the scan
// lists, the states of connect and disconnect, and a port that cannot be had.

#include "labsupport.h"
#include "server/otherservers.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace {

// What the window says once it listens on lab0's first address.
const QString connectedToLab0 = "连接本机IP地址：" + QString(lab::lab0Address);

// Reads back from the kernel the interface a socket is bound to, so the tests judge the socket
// itself and not what the window says of it. Gives "(none)" when the call fails, as it does for a
// socket without a valid descriptor, and an empty array for a socket that is tied to no interface.
QByteArray tiedDevice(QUdpSocket *udp)
{
    // Linux refuses a buffer shorter than IFNAMSIZ, 16 bytes, so 32 leaves room. The zeroes matter
    // for an untied socket: nothing is then written, and the return below yields an empty string.
    char device[32] = {};
    socklen_t length = sizeof device;
    if (::getsockopt(int(udp->socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, device, &length) !=
        0)
        return "(none)";
    return device;
}

} // namespace

// Qt Test runs the private slots in the order they are declared, with init() and cleanup() around
// each data row, so a row starts with a new window. The lab's interfaces are shared by all the
// rows: a case that changes a link or an address has to put it back. Most do so with qScopeGuard,
// because a failed QVERIFY or QCOMPARE returns from the function at once and would skip a plain
// call at its end.
class PortsTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scan();
    void connectCycle_data();
    void connectCycle();
    void portHeld_data();
    void portHeld();
    void tftpPortHeld();
    void clientPortHeld_data();
    void clientPortHeld();
    void othersKeptOut_data();
    void othersKeptOut();
    void sameAddressOnTwoLinks_data();
    void sameAddressOnTwoLinks();
    void nothingToConnectTo();
    void addressGoneForGood();
    void unprivileged();
    void misbehavingHelper_data();
    void misbehavingHelper();
    // Last: a link plugged back is listed after the other interfaces.
    void linkChangedSinceScan_data();
    // scan() compares the interfaces in the order they are listed, so a case that calls replug()
    // belongs below it.
    void linkChangedSinceScan();
    void portTakenWhileAway();
    void cablePulled();

private:
    static void setLinks(const char *state);
};

void PortsTest::initTestCase()
{
    REQUIRE_LAB();
    // sameAddressOnTwoLinks() depends on this: it takes the order in which two links deliver for
    // the order in which the test sent.
    lab::pinToOneCpu();
}

void PortsTest::init()
{
    DONE(showNewWindow());
}

void PortsTest::cleanup()
{
    // Qt Test calls cleanup() also after a check has failed and returned early, so no window
    // outlives its row to hold a port the next row wants.
    window.reset();
}

void PortsTest::scan()
{
    // The capture has to be in place before the click, as the scan logs while it runs.
    LogCapture log;
    DONE(click(checkPort));

    // lab6 is up with IPv6 only, loopback has only loopback addresses, labdown is down.
    const QStringList expectedLines = {
        R"(Interface: "lo")",
        R"(Mac Address: "00:00:00:00:00:00")",
        R"(Interface: "lab0")",
        R"(Mac Address: "02:00:00:00:00:01")",
        R"(  IP Address: "198.18.0.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.18.0.255")",
        R"(  IP Address: "198.18.10.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.18.10.255")",
        R"(Interface: "lab1")",
        R"(Mac Address: "02:00:00:00:00:02")",
        R"(  IP Address: "198.19.0.1")",
        R"(  Netmask: "255.255.255.0")",
        R"(  Broadcast: "198.19.0.255")",
        R"(Interface: "lab6")",
        R"(Mac Address: "02:00:00:00:00:06")",
    };
    QCOMPARE(log.lines(), expectedLines);

    // The list has an item for each IPv4 address, not for each interface: lab0 gives two and lab1
    // one, which makes the 3 in the label. Interfaces logged without an IPv4 address add none.
    const QStringList expectedItems = {lab::lab0Item, lab::lab0SecondItem, lab::lab1Item};
    QStringList items;
    for (int i = 0; i < scanCombo->count(); ++i) {
        items.append(scanCombo->itemText(i));
        // With no data behind an item, its text is all that says which address and link it stands
        // for.
        QVERIFY(!scanCombo->itemData(i).isValid());
    }
    QCOMPARE(items, expectedItems);
    QCOMPARE(scanCombo->currentIndex(), 0);
    QCOMPARE(displayLabel->text(), QString("检测有效端口数量：3"));
    QVERIFY(selectPort->isEnabled());

    // A second scan replaces the first one's items with the same list.
    log.clear();
    DONE(click(checkPort));
    QCOMPARE(log.lines(), expectedLines);
    // A scan that appended to the list would leave 6 items here.
    QCOMPARE(scanCombo->count(), expectedItems.size());
}

// The rows differ in the number of presses on one new window: an odd number ends listening, an
// even one disconnected. After a disconnect the button reads 连接设备, which is not the 连接端口 that
// portHeld() finds after a refused first connect.
void PortsTest::connectCycle_data()
{
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("listening");
    QTest::addColumn<QString>("toggleText");

    QTest::newRow("connect") << 1 << true << "断开端口";
    QTest::newRow("disconnect") << 2 << false << "连接设备";
    QTest::newRow("reconnect without a new scan") << 3 << true << "断开端口";
    QTest::newRow("second disconnect") << 4 << false << "连接设备";
}

void PortsTest::connectCycle()
{
    QFETCH(int, clicks);
    QFETCH(bool, listening);
    QFETCH(QString, toggleText);

    DONE(click(checkPort));
    // Not the item a scan selects by itself, so a window that ignored the choice and took the
    // first address would fail the label check below.
    scanCombo->setCurrentIndex(1); // the second address of lab0
    LogCapture log;
    // Presses with an even i connect and those with an odd i disconnect. For 3 clicks: i = 0
    // connects, i = 1 fills row 2 and then disconnects, i = 2 connects again from the same item.
    for (int i = 0; i < clicks; ++i) {
        // What a listening window may have in its rows, for the disconnect to clear.
        if (i % 2 == 1) {
            // Changes each thing the disconnect has to reset: whether the row is shown, its
            // address, its netmask and its status text. The loop at the end looks for all four.
            table->setRowHidden(2, false);
            QTest::keyClicks(table->cellWidget(2, 1), "198.18.0.50");
            qobject_cast<QLineEdit *>(table->cellWidget(2, 2))->setText("255.255.0.0");
            table->item(2, 3)->setText("Set IP:198.18.0.50");
        }
        DONE(click(selectPort));
    }

    QCOMPARE(selectPort->text(), toggleText);
    QCOMPARE(selectPort->isChecked(), listening);
    QVERIFY(selectPort->isEnabled());
    // While the window listens, the scan and the choice of address are locked, and setting an
    // address is open; disconnected, it is the other way round.
    QCOMPARE(checkPort->isEnabled(), !listening);
    QCOMPARE(scanCombo->isEnabled(), !listening);
    QCOMPARE(setAddress->isEnabled(), listening);
    QCOMPARE(scanCombo->currentText(), lab::lab0SecondItem);
    QCOMPARE(displayLabel->text(),
             listening ? "连接本机IP地址：" + QString(lab::lab0SecondAddress) : QString(" "));
    QCOMPARE(listenLabel->text(), listening ? QString("监听设备...") : QString(" "));
    QVERIFY(window->devices().isEmpty());

    // As root the window binds the port itself.
    QStringList expectedLines;
    // The capture began after the scan, so there is one line for each press. For 3 clicks that is
    // bound, clear, bound. The size is 0 because no client has spoken; the row filled in by hand
    // is not a device.
    for (int i = 0; i < clicks; ++i)
        expectedLines.append(i % 2 == 0 ? R"(port bound by: "netvane")"
                                        : "clear deviceitem size : 0");
    QCOMPARE(log.lines(), expectedLines);

    QUdpSocket *udp = socket;
    if (listening) {
        QCOMPARE(udp->state(), QAbstractSocket::BoundState);
        QCOMPARE(udp->localPort(), quint16(67));
        QCOMPARE(tiedDevice(udp), QByteArray(lab::lab0)); // the link the item names
    } else {
        QCOMPARE(udp->state(), QAbstractSocket::UnconnectedState);
        for (int row = 0; row < netVane::deviceRows; ++row) {
            QVERIFY(table->isRowHidden(row));
            QCOMPARE(qobject_cast<QLineEdit *>(table->cellWidget(row, 1))->text(), QString("..."));
            QCOMPARE(qobject_cast<QLineEdit *>(table->cellWidget(row, 2))->text(),
                     QString("255.255.255.0"));
            QCOMPARE(table->item(row, 3)->text(), QString());
        }
    }
}

// What decides is whether the holder overlaps lab0. Held on all links, on lab0's address or on
// lab0 itself, port 67 is refused; tied to lab1, it leaves lab0 free. The shared rows on lab0's
// ground are refused as well, so the holder's willingness to share is not enough.
void PortsTest::portHeld_data()
{
    QTest::addColumn<QString>("heldAddress");
    QTest::addColumn<QByteArray>("heldLink");
    QTest::addColumn<bool>("shared");
    QTest::addColumn<bool>("refused");

    QTest::newRow("held on every link") << "0.0.0.0" << QByteArray() << false << true;
    QTest::newRow("held on every link, shared") << "0.0.0.0" << QByteArray() << true << true;
    QTest::newRow("held on the chosen address")
        << QString(lab::lab0Address) << QByteArray() << false << true;
    QTest::newRow("held on the chosen link, as dnsmasq holds it")
        << "0.0.0.0" << QByteArray(lab::lab0) << true << true;
    QTest::newRow("held on another link, as dnsmasq holds it")
        << "0.0.0.0" << QByteArray(lab::lab1) << true << false;
}

void PortsTest::portHeld()
{
    QFETCH(QString, heldAddress);
    QFETCH(QByteArray, heldLink);
    QFETCH(bool, shared);
    QFETCH(bool, refused);

    // The holder has to be there before the window tries. No port is given here, which leaves the
    // 67 the window wants; the cases below that need another port name it.
    const int held = lab::portHolder(heldAddress, heldLink, shared);
    QVERIFY2(held >= 0, std::strerror(errno));

    DONE(click(checkPort));
    LogCapture log;
    DONE(click(selectPort));

    if (!refused) {
        // Beside it, on the chosen link alone.
        ::close(held);
        // The holder is closed before these checks, since any of them may return. The window's own
        // socket is a separate one and stays bound.
        QVERIFY(selectPort->isChecked());
        QCOMPARE(displayLabel->text(), connectedToLab0);
        QCOMPARE(tiedDevice(socket), QByteArray(lab::lab0));
        QCOMPARE(log.lines(), QStringList{R"(port bound by: "netvane")"});
        return;
    }
    const QString message = displayLabel->text();
    QCOMPARE(message, QString("无法打开端口67：端口已被占用"));
    QVERIFY(!displayLabel->toolTip().isEmpty()); // the system's own words
    // The refusal is logged once, and no "port bound by" line comes with it.
    QCOMPARE(log.lines().size(), 1);
    QVERIFY2(log.lines().first().startsWith("bind failed: "), qPrintable(log.lines().first()));
    // The click checks the button, so a refused connect has to uncheck it again and put back the
    // controls around it.
    QVERIFY(!selectPort->isChecked());
    QCOMPARE(selectPort->text(), QString("连接端口"));
    QVERIFY(checkPort->isEnabled());
    QVERIFY(scanCombo->isEnabled());
    QVERIFY(!setAddress->isEnabled());
    QCOMPARE(listenLabel->text(), QString(" "));
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);

    // Once the other server lets go, the same press connects.
    ::close(held);
    DONE(click(selectPort));
    QVERIFY(selectPort->isChecked());
    QCOMPARE(socket->state(), QAbstractSocket::BoundState);
    QCOMPARE(displayLabel->text(), connectedToLab0);
    // The tool tip still held the system's words from the refused attempt; a successful connect
    // has to clear them.
    QCOMPARE(displayLabel->toolTip(), QString());
}

void PortsTest::tftpPortHeld()
{
    // Another TFTP server holds port 69 on every link: DHCP is served, the
    // status bar says why the boot folder is not, and once it lets go the
    // port is had within a few seconds, with nothing pressed.
    const QTemporaryDir folder;
    QVERIFY(folder.isValid());
    BootSettings boot;
    // An empty folder will do: the case is about the port, and no file is requested.
    boot.folder = folder.path();
    engine->setBootSettings(boot);
    int held = lab::portHolder("0.0.0.0", QByteArray(), false, 69);
    QVERIFY2(held >= 0, std::strerror(errno));
    // Takes held by reference, so that it sees the -1 set further down once the port has been let
    // go by hand.
    const auto release = qScopeGuard([&] {
        if (held >= 0)
            ::close(held);
    });
    DONE(click(checkPort));
    DONE(click(selectPort));
    QCOMPARE(displayLabel->text(), connectedToLab0);
    auto *notice = window->findChild<QLabel *>("noticeLabel");
    QVERIFY(notice);
    QCOMPARE(notice->text(), QString("无法打开端口69：端口已被占用"));

    ::close(held);
    // Keeps the guard from closing the same number twice; by then the descriptor may belong to
    // another socket, even to the one the window opens for port 69.
    held = -1;
    // The wait runs the event loop, which lets the window try again by itself. The limit is 5
    // seconds, not the 20 used elsewhere, because a prompt retry is part of what is tested.
    QTRY_COMPARE_WITH_TIMEOUT(notice->text(), QString(" "), 5000);
    QFile sockets("/proc/net/udp");
    QVERIFY(sockets.open(QIODevice::ReadOnly));
    // The kernel lists ports as four hexadecimal digits after a colon, and 69 is 0045. The holder
    // is closed by now, so the entry is not its own.
    QVERIFY(sockets.readAll().contains(":0045 ")); // 69
}

// Unlike port 67 in portHeld_data(), sharing decides here: beside a holder that shares, the window
// gets port 68 too; beside one that does not, it goes without.
void PortsTest::clientPortHeld_data()
{
    QTest::addColumn<bool>("shared");
    QTest::newRow("held on every link, unshared") << false;
    QTest::newRow("held on every link, shared, as dhclient holds it") << true;
}

void PortsTest::clientPortHeld()
{
    // Port 68 is where the other servers are heard; without it the window
    // serves all the same.
    QFETCH(bool, shared);
    const int held = lab::portHolder("0.0.0.0", QByteArray(), shared, 68);
    QVERIFY2(held >= 0, std::strerror(errno));
    const auto release = qScopeGuard([held] { ::close(held); });
    DONE(click(checkPort));
    LogCapture log;
    DONE(click(selectPort));

    QVERIFY(selectPort->isChecked());
    QCOMPARE(displayLabel->text(), connectedToLab0);
    QCOMPARE(socket->state(), QAbstractSocket::BoundState);
    QUdpSocket *watch = window->findChild<OtherServers *>()->findChild<QUdpSocket *>();
    QVERIFY(watch);
    // Port 67 comes first in the log, before any word about port 68, and is there in both rows.
    QCOMPARE(log.lines().first(), QString(R"(port bound by: "netvane")"));
    if (shared) {
        QCOMPARE(log.lines().size(), 1);
        QCOMPARE(watch->state(), QAbstractSocket::BoundState);
        QCOMPARE(watch->localPort(), quint16(68));
        QCOMPARE(tiedDevice(watch), QByteArray(lab::lab0));
        // A server's unicast to this machine's client, a renewal's answer,
        // still reaches that client's socket.
        const QString clientAddress = "198.18.0.99/24";
        QVERIFY(lab::changeClientAddress("add", clientAddress));
        const auto unaddress = qScopeGuard([&] { lab::changeClientAddress("del", clientAddress); });
        const int server = lab::clientSocket(1, 67, false, "eth0", "198.18.0.99");
        QVERIFY(server >= 0);
        // Guards run in reverse order of declaration: the socket is closed first, then the address
        // it is bound to is removed.
        const auto closeServer = qScopeGuard([server] { ::close(server); });
        sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(68);
        // toIPv4Address() returns the address in host byte order, while sockaddr_in wants network
        // order, hence htonl().
        to.sin_addr.s_addr = htonl(lab::serverAddress.toIPv4Address());
        QCOMPARE(::sendto(server, "ack", 3, 0, reinterpret_cast<const sockaddr *>(&to), sizeof to),
                 ssize_t(3));
        // Waits on the holder's socket, not the window's. The window's socket for port 68 is bound
        // to the broadcast address, as the message at the end of this function shows, so a
        // datagram to a unicast address passes it by. The 20 second limit on poll() keeps recv()
        // from blocking for good if nothing comes.
        pollfd waiting = {held, POLLIN, 0};
        QCOMPARE(::poll(&waiting, 1, 20000), 1);
        // Three bytes arrive in eight zeroed ones, so the text is terminated and can be compared
        // as a string.
        char received[8] = {};
        QCOMPARE(::recv(held, received, sizeof received, 0), ssize_t(3));
        QCOMPARE(QByteArray(received), QByteArray("ack"));
        return;
    }
    QCOMPARE(log.lines().size(), 2);
    // The reason is taken from strerror() and not spelled out, so the comparison holds whatever
    // language the system's messages are in.
    QCOMPARE(log.lines().at(1),
             "other servers not heard: \"bind 255.255.255.255%" + QString(lab::lab0) +
                 ":68: " + QString::fromLocal8Bit(std::strerror(EADDRINUSE)) + '"');
    QCOMPARE(watch->state(), QAbstractSocket::UnconnectedState);
}

void PortsTest::othersKeptOut_data()
{
    QTest::addColumn<QByteArray>("link");
    QTest::addColumn<bool>("refused");

    QTest::newRow("on the chosen link") << QByteArray(lab::lab0) << true;
    QTest::newRow("on every link") << QByteArray() << true;
    QTest::newRow("on another link") << QByteArray(lab::lab1) << false;
}

void PortsTest::othersKeptOut()
{
    QFETCH(QByteArray, link);
    QFETCH(bool, refused);

    // A server that starts while the window listens, sharing what it may.
    DONE(listenOn(lab::lab0Item));
    const int other = lab::portHolder("0.0.0.0", link, true);
    // Saved at once, because close() may overwrite errno. The value means something only when
    // portHolder() failed, so it is compared in the refused rows alone.
    const int error = errno;
    if (other >= 0)
        ::close(other);
    if (refused)
        QCOMPARE(error, EADDRINUSE);
    // The other server asks to share and is still turned away from lab0, so the window's own
    // socket does not share the port. On lab1 there is room for it.
    QCOMPARE(other < 0, refused);
}

// The client numbers follow the links: 1 is on lab0 and 2 on lab1, so 3 - client below is always
// the other one.
void PortsTest::sameAddressOnTwoLinks_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("client");

    QTest::newRow("the second link") << lab::scanItem(lab::lab0Address, lab::lab1) << 2;
    QTest::newRow("the first link") << lab::lab0Item << 1;
}

void PortsTest::sameAddressOnTwoLinks()
{
    QFETCH(QString, item);
    QFETCH(int, client);

    // Now both links carry the same address. The label reads the same in either row, and only the
    // device the socket is tied to shows whether the link in the item was respected.
    QVERIFY(lab::changeAddress("add", lab::lab0Address, lab::lab1));
    const auto removeAgain =
        qScopeGuard([] { lab::changeAddress("del", lab::lab0Address, lab::lab1); });
    DONE(listenOn(item));
    QCOMPARE(displayLabel->text(), connectedToLab0);
    QCOMPARE(tiedDevice(socket), client == 1 ? QByteArray(lab::lab0) : QByteArray(lab::lab1));

    // The other link's client speaks first; only the chosen link's is heard.
    // (One CPU delivers both in the order they were sent.)
    const int chosen = lab::clientSocket(client, 68), other = lab::clientSocket(3 - client, 68);
    QVERIFY(chosen >= 0 && other >= 0);
    const auto closeBoth = qScopeGuard([&] {
        ::close(chosen);
        ::close(other);
    });
    // In the first row client is 2, so client 1 on lab0 sends first and client 2 on lab1 after it.
    // The two messages differ only in their MAC address.
    QVERIFY(lab::broadcast(other, lab::clientMessage(1, lab::macAddress(3 - client), "abcd")));
    QVERIFY(lab::broadcast(chosen, lab::clientMessage(1, lab::macAddress(client), "abcd")));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    // The unwanted message was sent earlier, so a window that listened on both links would have
    // that client as its first device.
    QCOMPARE(window->devices().first().chaddr, lab::macAddress(client));
    QCOMPARE(window->devices().size(), 1);
}

// Switches lab0 and lab1 together. A failing QCOMPARE returns from this helper, not from the test
// that called it; the test is still marked as failed. Linux keeps IPv4 addresses while a link is
// down, so "up" alone restores both.
void PortsTest::setLinks(const char *state)
{
    for (const char *link : {lab::lab0, lab::lab1})
        QCOMPARE(QProcess::execute("ip", {"link", "set", link, state}), 0);
}

void PortsTest::nothingToConnectTo()
{
    DONE(click(checkPort));
    QVERIFY(selectPort->isEnabled());

    // With the lab's IPv4 links down, a scan finds nothing, and the toggle
    // stays as the first scan left it.
    setLinks("down");
    LogCapture log;
    DONE(click(checkPort));
    const QStringList expectedLines = {
        R"(Interface: "lo")",
        R"(Mac Address: "00:00:00:00:00:00")",
        R"(Interface: "lab6")",
        R"(Mac Address: "02:00:00:00:00:06")",
    };
    // Set aside so that the links are up again before the comparisons, any of which may return
    // from the function.
    const QStringList scanLines = log.lines();
    setLinks("up");
    QCOMPARE(scanLines, expectedLines);
    // The three items of the first scan have to go, or the next press would try a link that is no
    // longer available.
    QCOMPARE(scanCombo->count(), 0);
    QCOMPARE(displayLabel->text(), QString("检测有效端口数量：0"));
    QVERIFY(selectPort->isEnabled());

    // Connecting then binds nothing and asks for a scan.
    DONE(click(selectPort));
    QCOMPARE(displayLabel->text(), QString("请先检测可用端口"));
    QVERIFY(!selectPort->isChecked());
    QVERIFY(checkPort->isEnabled());
    QVERIFY(!setAddress->isEnabled());
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
}

// One row takes the address away and leaves lab0 in place, the other takes the whole of lab1, and
// the window has to tell the two apart in its message.
void PortsTest::linkChangedSinceScan_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<bool>("pulled"); // the adapter, or else only the address
    QTest::addColumn<QString>("message");

    QTest::newRow("address removed")
        << lab::lab0SecondItem << false << "无法打开端口67：网卡已无此地址";
    QTest::newRow("adapter pulled out") << lab::lab1Item << true << "无法打开端口67：网卡已断开";
}

void PortsTest::linkChangedSinceScan()
{
    QFETCH(QString, item);
    QFETCH(bool, pulled);
    QFETCH(QString, message);

    DONE(click(checkPort));
    DONE(choose(scanCombo, item));
    // One switch for both rows: true takes away, false brings back. The result says whether the
    // lab did as asked.
    auto change = [&](bool away) {
        if (pulled)
            return lab::replug(away ? "unplug" : "plug", lab::lab1);
        return lab::changeAddress(away ? "del" : "add", lab::lab0SecondAddress, lab::lab0);
    };
    QVERIFY(change(true));
    // Set once the change has been undone in the test itself, so the guard mends the lab only when
    // a check returned before that.
    bool isBack = false;
    const auto mendOnFailure = qScopeGuard([&] {
        if (!isBack)
            change(false);
    });
    LogCapture log;
    DONE(click(selectPort));
    QCOMPARE(displayLabel->text(), message);
    QVERIFY(!displayLabel->toolTip().isEmpty());
    // The log and the tool tip carry the same words; the log puts them in quotes.
    QCOMPARE(log.lines(), QStringList{"bind failed: \"" + displayLabel->toolTip() + '"'});
    QVERIFY(!selectPort->isChecked());
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);

    // Back again, the same item connects without a new scan.
    QVERIFY(isBack = change(false));
    DONE(click(selectPort));
    QVERIFY(selectPort->isChecked());
    // Takes the link's name out of the item's text: for an item ending in "(lab1)", section()
    // leaves "lab1)" and chopped() drops the bracket. After a replug this also shows that the item
    // still leads to the interface by its name.
    QCOMPARE(tiedDevice(socket), item.section('(', 1).chopped(1).toLatin1());
}

// The window notices the loss by itself while it listens. The toggle stays pressed meanwhile, so
// the next click is a disconnect, and it has to clear both the label and the tool tip.
void PortsTest::addressGoneForGood()
{
    DONE(listenOn(lab::lab0SecondItem));
    QVERIFY(lab::changeAddress("del", lab::lab0SecondAddress, lab::lab0));
    const auto addBack =
        qScopeGuard([] { lab::changeAddress("add", lab::lab0SecondAddress, lab::lab0); });
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(),
                              "网卡已无此地址：" + QString(lab::lab0SecondAddress), 20000);

    // The operator gives up on it: disconnect, scan, and connect elsewhere.
    DONE(click(selectPort));
    QCOMPARE(displayLabel->text(), QString(" "));
    QCOMPARE(displayLabel->toolTip(), QString());
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    DONE(listenOn(lab::lab0Item));
    // listenOn() chose from a new list, and the address that was removed is no longer in it.
    QCOMPARE(scanCombo->findText(lab::lab0SecondItem), -1);
    QCOMPARE(displayLabel->text(), connectedToLab0);
}

void PortsTest::portTakenWhileAway()
{
    DONE(listenOn(lab::lab0Item));
    QVERIFY(lab::replug("unplug", lab::lab0));
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), "网卡已断开：" + QString(lab::lab0), 20000);

    // Another server takes port 67 on lab0 as it comes back, before the
    // window hears of it (the window handles no event until the wait below).
    QVERIFY(lab::replug("plug", lab::lab0));
    // Tied to lab0 by name, so this has to come after the link is back. The processing of events,
    // and with it the window's own attempt, starts with the wait below.
    const int other = lab::portHolder("0.0.0.0", lab::lab0, true);
    QVERIFY(other >= 0);
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), QString("无法打开端口67：端口已被占用"), 20000);
    QVERIFY(!displayLabel->toolTip().isEmpty());
    // The toggle stays checked, unlike after a refused first connect in portHeld(): the operator's
    // wish to listen stands, and the window goes on trying.
    QVERIFY(selectPort->isChecked());
    QCOMPARE(listenLabel->text(), QString(" ")); // the old socket hears nothing

    // Once it has let go, the port is had again without any change of the link.
    ::close(other);
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), connectedToLab0, 20000);
    QCOMPARE(listenLabel->text(), QString("监听设备..."));
    QCOMPARE(tiedDevice(socket), QByteArray(lab::lab0)); // the new lab0: the old one has no name
}

void PortsTest::cablePulled()
{
    // The far end goes down: lab0 stays up with its addresses, without carrier.
    DONE(listenOn(lab::lab0Item));
    QElapsedTimer clock;
    clock.start();
    QVERIFY(lab::setFarEnd("down"));
    // Also runs when the test succeeds, after the far end has already been brought up below.
    const auto plugBack = qScopeGuard([] { lab::setFarEnd("up"); });
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), "网卡未连接：" + QString(lab::lab0), 20000);
    // restart() returns the time so far and starts again from zero, so the second figure counts
    // from here and includes the bringing up of the far end.
    qInfo("told %lld ms after the far end went down", clock.restart());
    QCOMPARE(listenLabel->text(), QString(" "));
    QVERIFY(selectPort->isChecked());

    QVERIFY(lab::setFarEnd("up"));
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), connectedToLab0, 20000);
    qInfo("listening %lld ms after it came up", clock.elapsed());
    QCOMPARE(listenLabel->text(), QString("监听设备..."));
    // It hears the link as before.
    lab::Peer client(1);
    // The label could be right with a deaf socket, so a real message from client 1 has to arrive
    // as a device.
    QVERIFY(client.start());
    QVERIFY(client.send(lab::clientMessage(1, lab::macAddress(1), "xid1")));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
}

// Port 67 needs a capability that an ordinary user lacks, so the window asks a helper program.
// Three outcomes are told apart by the environment: the helper binds, the helper cannot be started
// because it belongs to a group this user is not in, or it runs and is itself refused the bind.
void PortsTest::unprivileged()
{
    if (::geteuid() == 0 || qEnvironmentVariable("NETVANE_HELPER") != "netvane-bind")
        QSKIP("for an ordinary user: tests/lab/unprivileged.sh runs it so");

    // The window holds no capability at all, whatever netvane-bind holds.
    QFile status("/proc/self/status");
    QVERIFY(status.open(QIODevice::ReadOnly));
    QByteArray effective;
    for (const QByteArray &line : status.readAll().split('\n')) {
        // "CapEff:" is 7 characters long; what follows is a tab and the mask in 16 hexadecimal
        // digits, all zero for a process without capabilities.
        if (line.startsWith("CapEff:"))
            effective = line.mid(7).trimmed();
    }
    QCOMPARE(effective, QByteArray("0000000000000000"));

    // unprivileged.sh says whether it gave the helper beside it the
    // capability, and to which group it left the helper, if to one.
    const QString group = qEnvironmentVariable("NETVANE_HELPER_GROUP");
    // A group set here is one the test's user does not belong to, so even a helper with the
    // capability is then out of reach.
    const bool helperMayBind =
        qEnvironmentVariable("NETVANE_GIVEN_CAPABILITY") == "1" && group.isEmpty();
    const QString helper = QCoreApplication::applicationDirPath() + "/netvane-bind";
    DONE(click(checkPort));
    LogCapture log;
    DONE(click(selectPort));
    if (helperMayBind) {
        QVERIFY(selectPort->isChecked());
        QCOMPARE(socket->state(), QAbstractSocket::BoundState);
        QCOMPARE(tiedDevice(socket), QByteArray(lab::lab0));
        QCOMPARE(displayLabel->text(), connectedToLab0);
        // The log names the helper's path, where a window running as root names itself.
        QCOMPARE(log.lines(), QStringList{"port bound by: \"" + helper + "\""});
    } else if (!group.isEmpty()) {
        // Not one of the group's: the tool tip says how to become one.
        QVERIFY(!selectPort->isChecked());
        QCOMPARE(displayLabel->text(), QString("无法打开端口67：没有权限"));
        // Two lines: the system's reason for not starting the helper, then the advice with the
        // group filled in. The user name in it is fixed, so the case expects to run as nobody.
        const QString detail = helper + ": Permission denied\n只有 " + group +
                               " 组的成员可以打开端口。请管理员把您加入该组（sudo adduser nobody " +
                               group + "），然后重新登录。";
        QCOMPARE(displayLabel->toolTip(), detail);
        const QStringList lines = log.lines();
        // The log prints the text quoted, with the line break as a backslash and an n, so the
        // expected text is changed to match.
        QVERIFY2(lines.contains("bind helper not started: \"" +
                                QString(detail).replace('\n', "\\n") + '"'),
                 qPrintable(lines.join('\n')));
    } else {
        QVERIFY(!selectPort->isChecked());
        QCOMPARE(displayLabel->text(), QString("无法打开端口67：没有权限"));
        // The helper did run here, so the message is about the bind that failed and not about the
        // program's path.
        QCOMPARE(displayLabel->toolTip(),
                 "bind 0.0.0.0%" + QString(lab::lab0) + ":67: Permission denied");
    }
}

void PortsTest::misbehavingHelper_data()
{
    QTest::addColumn<QByteArray>("mode"); // what tests/lab/fakebind.c does
    QTest::addColumn<QString>("detail");  // what the tool tip says of it

    const QString helper = QCoreApplication::applicationDirPath() + "/netvane-bind";
    QTest::newRow("ends without a word") << QByteArray("silent") << helper + " exited with 3";
    // Nothing ends this helper from outside, so the window has to stop waiting by itself.
    QTest::newRow("hangs") << QByteArray("hang") << helper + " gave no reply";
    QTest::newRow("half a reply") << QByteArray("short") << helper + " gave a malformed reply";
    QTest::newRow("two sockets") << QByteArray("two") << helper + " gave a malformed reply";
    // Shared by the six rows in which the helper reports success: the window has to examine what
    // it was handed, not trust the reply.
    const QString noSocket = helper + " gave no socket bound to port 67 of " + lab::lab0;
    QTest::newRow("success, no socket") << QByteArray("none") << noSocket;
    QTest::newRow("success, /dev/null") << QByteArray("devnull") << noSocket;
    QTest::newRow("success, a socket bound nowhere") << QByteArray("unbound") << noSocket;
    // The socket must keep to the link even when whoever holds it unties it.
    QTest::newRow("success, port 67 with no filter") << QByteArray("unfiltered") << noSocket;
    QTest::newRow("success, port 67 with its filter unlocked")
        << QByteArray("unlocked") << noSocket;
    QTest::newRow("success, port 67 filtered for another link")
        << QByteArray("otherlink") << noSocket;
}

// The window keeps nothing of what such a helper gives it, and says so.
void PortsTest::misbehavingHelper()
{
    if (::geteuid() == 0 || qEnvironmentVariable("NETVANE_HELPER") != "netvane_fake_bind")
        QSKIP("for an ordinary user with the fake helper: tests/lab/unprivileged.sh runs it so");
    QFETCH(QByteArray, mode);
    QFETCH(QString, detail);

    // The window starts the helper, not the test, so the mode is passed through a file beside the
    // program.
    QFile fakeMode(QCoreApplication::applicationDirPath() + "/fake-mode");
    QVERIFY(fakeMode.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(fakeMode.write(mode) == mode.size());
    // QFile buffers what is written; closing puts the mode on disk before the helper is started.
    fakeMode.close();
    // Reading the directory opens a descriptor and so counts itself, but it does so both times and
    // cancels out.
    const auto openDescriptors = [] { return QDir("/proc/self/fd").count(); };
    DONE(click(checkPort));
    // Counted after the scan, so that descriptors the scan may leave open are not blamed on the
    // connect.
    const auto before = openDescriptors();
    DONE(click(selectPort));

    QVERIFY(!selectPort->isChecked());
    QCOMPARE(displayLabel->text(), QString("无法打开端口67：系统错误"));
    QCOMPARE(displayLabel->toolTip(), detail);
    QCOMPARE(socket->state(), QAbstractSocket::UnconnectedState);
    // Whatever the helper passed over has to be closed again, in the "two" row both sockets; one
    // forgotten would raise the count.
    QCOMPARE(openDescriptors(), before);
}

QTEST_MAIN(PortsTest)
#include "tst_lab_ports.moc"
