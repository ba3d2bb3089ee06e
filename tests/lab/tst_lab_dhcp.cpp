// The receive loop and the set-address command, listening on lab0: crafted
// client messages from client 1's namespace, and the replies as client 1 (and
// client 2, on the other link) received them.

#include "dhcp/dhcpmessage.h"
#include "labsupport.h"
#include "server/otherservers.h"
#include "windowfixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QTest>
#include <QUdpSocket>

#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace {

// The order matters: receiveLoop takes every value from Assigned upwards to mean that an address
// was typed and set, so Refused counts too, because the earlier address stays in the record. A new
// state without an address has to go before Assigned.
enum Setup
{
    NewClient,
    Recorded,
    Assigned,
    Acknowledged,
    Refused // assigned, then a text refused by a second press
};

// The three transaction ids differ so that a reply or a record carrying the wrong one shows up.
// After a DISCOVER with xid1, a REQUEST with xid3 must be answered with xid3 while the record
// still holds xid1.
const QByteArray xid1 = QByteArray::fromHex("11111111");
const QByteArray xid2 = QByteArray::fromHex("22222222"); // the client's next transaction
const QByteArray xid3 = QByteArray::fromHex("33333333");
const QString assignedIp = "198.18.0.50";

// The plainest client message, type 1 (DISCOVER) without further options. Tests cut it short or
// overwrite single bytes of it to get malformed variants.
QByteArray discover(const QByteArray &mac, const QByteArray &xid)
{
    return lab::clientMessage(1, mac, xid);
}

// A REQUEST and a DHCPDECLINE name the address in option 50, a DHCPRELEASE
// in ciaddr; they name the server in option 54 (this one's, 192.168.1.10, or
// another).
const QByteArray thisServer = QByteArray::fromHex("3604c0a8010a");
const QByteArray otherServer = QByteArray::fromHex("3604c6120002"); // 198.18.0.2

// The four bytes of an address, most significant first.
QByteArray addressBytes(const QString &address)
{
    // toIPv4Address gives the number in host order, so the shifts below yield the same bytes on
    // any machine. Text that is not an IPv4 address gives 0, hence four zero bytes.
    const quint32 ip = QHostAddress(address).toIPv4Address();
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.append(char(ip >> shift));
    return bytes;
}

QByteArray requestedAddress(const QString &address)
{
    return QByteArray::fromHex("3204") + addressBytes(address);
}

// A REQUEST for `address` from this server.
QByteArray request(const QByteArray &mac, const QByteArray &xid,
                   const QString &address = assignedIp)
{
    // Type 3 is a REQUEST. It names both the address and this server, as a client does that picks
    // this server's offer. Tests that need another combination build their options themselves.
    return lab::clientMessage(3, mac, xid, requestedAddress(address) + thisServer);
}

// A BOOTP device's request: no DHCP message type, and RFC 951's vendor
// area as given (left zero when none is).
QByteArray bootpRequest(const QByteArray &mac, const QByteArray &xid,
                        const QByteArray &vendor = QByteArray(64, '\0'))
{
    // Built as a DISCOVER and cut at the cookie, which takes off the cookie and option 53 together
    // and leaves the fixed 236 bytes. The default vendor area brings it to 300 bytes; an empty one
    // leaves the fixed part alone.
    return lab::clientMessage(1, mac, xid).left(dhcp::cookieOffset) + vendor;
}

// Passing {} as the server leaves option 54 out altogether, which is a case of its own in
// receiveLoop_data: such a DECLINE is taken as meant for this server.
QByteArray decline(const QByteArray &mac, const QString &address,
                   const QByteArray &server = thisServer)
{
    return lab::clientMessage(4, mac, xid3, requestedAddress(address) + server);
}

// A stale entry in lab0's neighbour table, as one the system keeps from an
// earlier answer of `mac`'s.
bool knownFromBefore(const QString &address, const QString &mac)
{
    // "replace" adds the entry or overwrites one that is there, so an earlier state of the table
    // does not matter. A stale entry is one the system still keeps but has to confirm before it
    // counts as reachable again. Only exit code 0 is success; a program that cannot be started
    // gives a negative value.
    return QProcess::execute("ip", {"neigh", "replace", address, "lladdr", mac, "nud", "stale",
                                    "dev", lab::lab0}) == 0;
}

// Waits, without letting the window run, until lab0's neighbour table has
// an answer for `address` (REACHABLE); 10 s at most.
bool answeredOnLab0(const QString &address)
{
    QElapsedTimer clock;
    clock.start();
    while (!clock.hasExpired(10000)) {
        // A new process for each look, so that its output holds one listing. waitForFinished
        // blocks without running the event loop, so no timer or socket of the window gets a turn;
        // bootpAddressInUse relies on that when it lets the device answer before the window looks
        // again.
        QProcess ip;
        ip.start("ip", {"-4", "neigh", "show", address, "dev", lab::lab0});
        if (ip.waitForFinished(5000) && ip.readAllStandardOutput().contains("REACHABLE"))
            return true;
    }
    return false;
}

QByteArray release(const QByteArray &mac, const QString &address,
                   const QByteArray &server = thisServer)
{
    // Four bytes replace four, so the message keeps its length and the options behind the fixed
    // part stay where they were.
    return lab::clientMessage(7, mac, xid3, server)
        .replace(dhcp::ciaddrOffset, 4, addressBytes(address));
}

// A reply of another server's to `mac`, giving 198.18.0.158, with option 53
// of `type` first (none for a plain BOOTREPLY, which has no cookie either).
QByteArray serverMessage(int type, const QByteArray &mac, const QByteArray &options = {})
{
    // Starts as a client's message, because the layout is the same in both directions; the op
    // field and yiaddr are turned into a server's below.
    QByteArray message = lab::clientMessage(type, mac, xid1, options);
    // dhcp::bootpReply is no message type to be sent, so the cut at the cookie also removes the
    // option 53 that carried it. The 64 zero bytes stand for an empty vendor area.
    if (type == dhcp::bootpReply)
        message = message.left(dhcp::cookieOffset) + QByteArray(64, '\0');
    // The op field is what tells a server's message from a client's. In otherServerReplies a
    // DISCOVER sent to port 68 with its op left alone names no server.
    message[dhcp::opOffset] = char(dhcp::bootReply);
    message.replace(dhcp::yiaddrOffset, 4, QByteArray::fromHex("c612009e"));
    return message;
}

} // namespace

// Each test function, and each row of a data-driven one, runs against a window of its own that is
// already listening on lab0. A typical test records a device through client 1, works the window's
// widgets, and then compares three things: the lines logged, the record and its row, and the
// datagrams that client 1 received.
class DhcpLabTest : public WindowFixture
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void receiveLoop_data();
    void receiveLoop();
    void rowsInArrivalOrderUpToTen();
    void batchInOneCall();
    void longBatchLeavesTheRestToTheEventLoop();
    void otherLinkIsNotHeard();
    void repliesFromTheChosenAddress_data();
    void repliesFromTheChosenAddress();
    void reconnectStartsAtRowZero();
    void descriptionAndNamesFollowTheRecord();
    void setAddress_data();
    void setAddress(); // hides the button of that name, WindowForm::setAddress
    void tenOffersInRowOrder();
    void refusedRowKeepsItsAddress();
    void declinedAddressIsNotOfferedAgain();
    void replyThatCannotLeave_data();
    void replyThatCannotLeave();
    void addressCheck_data();
    void addressCheck();
    void checkLeavesTheWindowFree();
    void disconnectEndsTheChecks();
    void pressWhileAway();
    void nothingRecordedYet();
    void otherServerReplies_data();
    void otherServerReplies();
    void requestForAnotherServer_data();
    void requestForAnotherServer();
    void ownRepliesKnownByWhatWasSent();
    void otherServerFallsSilent();
    void bootpRequests_data();
    void bootpRequests();
    void bootpAddressInUse_data();
    void bootpAddressInUse();

private:
    QTableWidgetItem *statusCell(int row) const { return table->item(row, 3); }
    bool record(const QByteArray &mac, const QByteArray &xid);
    // Sends the datagrams to the window's socket without the window reading any.
    bool queueUnheard(const QList<QByteArray> &datagrams);
    // The reply the window should send for the record at `row` with `xid`.
    QByteArray expectedReply(int row, const QByteArray &xid, int type) const;
    QList<QByteArray> payloads(const QList<lab::Datagram> &datagrams) const;

    // The peers stand for the two links: client1 is on lab0, where the window listens, and client2
    // on lab1, where nothing may arrive. One peer can play many devices, since the hardware
    // address is given in each message.
    std::unique_ptr<lab::Peer> client1;
    std::unique_ptr<lab::Peer> client2;
    // Tests compare whole lists of lines, so they clear it right before the step they are about.
    std::unique_ptr<LogCapture> log;
    QHostAddress replySource; // the address the window listens on
};

// The pin has to be in place before anything is sent. takeUntilMarker depends on the marker
// arriving behind the replies, and otherLinkIsNotHeard on datagrams of two links being read in the
// order in which they were sent.
void DhcpLabTest::initTestCase()
{
    REQUIRE_LAB();
    lab::pinToOneCpu();
}

// Qt Test calls this before every data row as well, so no row sees a device, a reply or a log line
// of the one before.
void DhcpLabTest::init()
{
    // A listening window on lab0, with nothing recorded and both clients ready.
    DONE(showNewWindow());
    // The window listens before the peers start, so the first datagram a test sends finds its
    // socket open.
    DONE(listenOn(lab::lab0Item));
    // Set anew each time because repliesFromTheChosenAddress changes it, and payloads judges every
    // reply by it.
    replySource = lab::serverAddress;
    client1 = std::make_unique<lab::Peer>(1);
    client2 = std::make_unique<lab::Peer>(2);
    QVERIFY(client1->start());
    QVERIFY(client2->start());
    // Created last, so that the lines logged while the window connects are not part of what a test
    // compares.
    log = std::make_unique<LogCapture>();
}

void DhcpLabTest::cleanup()
{
    log.reset();
    client1.reset();
    client2.reset();
    window.reset();
    // What one test taught the neighbour table, the next does not know.
    QProcess::execute("ip", {"neigh", "flush", "dev", lab::lab0});
}

// Meant for a device that is not in the list yet, while there is room for it. It waits for the
// list to grow, so a second DISCOVER from a recorded device would run into the 20 s limit and
// return false; tests send that one with client1->send.
bool DhcpLabTest::record(const QByteArray &mac, const QByteArray &xid)
{
    // Taken before the sending, since the event loop may record the device as soon as it runs.
    const qsizetype before = window->devices().size();
    return client1->send(discover(mac, xid)) &&
           QTest::qWaitFor([&] { return window->devices().size() > before; }, 20000);
}

// Lets a test hand the window several datagrams at once. Afterwards they wait on the window's
// socket, and the caller starts the reading itself with do_checkSocketReadyRead.
bool DhcpLabTest::queueUnheard(const QList<QByteArray> &datagrams)
{
    // With the window deaf to readyRead, the datagrams queue on its socket;
    // once a later fence datagram to another port of the same link is in,
    // so are they.
    QUdpSocket fence;
    // A port other than the window's, so that the fence datagram does not end up among those the
    // window is to read. Binding the socket to lab0 makes it hear that link alone, as the argument
    // about the order needs.
    if (!fence.bind(QHostAddress::AnyIPv4, 6767))
        return false;
    ::setsockopt(int(fence.socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, lab::lab0,
                 socklen_t(qstrlen(lab::lab0)));
    // Signals blocked here are not delivered later, when the blocker goes out of scope. The wait
    // below runs the event loop, and without the blocker the window would read the datagrams one
    // by one during it.
    const QSignalBlocker deaf(socket);
    for (const QByteArray &datagram : datagrams) {
        if (!client1->send(datagram))
            return false;
    }
    return client1->send("fence", 6767) &&
           QTest::qWaitFor([&] { return fence.hasPendingDatagrams(); }, 20000);
}

// The expected bytes come from the window's own createDhcpReply, so a comparison shows which reply
// was sent, for which device and transaction, but not whether its layout is right. It uses the
// record as it is at the time of the call, so call it while the record holds the address that the
// reply should give.
QByteArray DhcpLabTest::expectedReply(int row, const QByteArray &xid, int type) const
{
    netVane::deviceList answer = window->devices().at(row);
    // Changes a copy, so the record that the window keeps is untouched. A REQUEST is answered with
    // its own xid while the record keeps the DISCOVER's, hence the parameter.
    answer.xid = xid;
    return window->createDhcpReply(answer, answer.ip, type);
}

QList<QByteArray> DhcpLabTest::payloads(const QList<lab::Datagram> &datagrams) const
{
    QList<QByteArray> result;
    for (const lab::Datagram &datagram : datagrams) {
        // Every reply comes from the server's port and the chosen address.
        if (datagram.sourcePort != 67 || datagram.source != replySource)
            result.append("from " + datagram.source.toString().toLatin1() + ':' +
                          QByteArray::number(datagram.sourcePort));
        else
            result.append(datagram.data);
    }
    return result;
}

// Each row sends one datagram to a window brought into the given setup and states everything that
// may change. The two xids are separate columns because a repeated DISCOVER updates the record's
// xid, whereas a REQUEST is answered with its own and leaves the record's alone.
void DhcpLabTest::receiveLoop_data()
{
    QTest::addColumn<int>("setup");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("replyType");
    QTest::addColumn<QByteArray>("replyXid");
    QTest::addColumn<QByteArray>("recordXid");
    QTest::addColumn<int>("colour");       // of the status cell; 0: as the setup left it
    QTest::addColumn<QString>("status");   // its text; null: as the setup left it
    QTest::addColumn<QString>("storedIp"); // the record's; null: as the setup left it

    const QByteArray a = lab::macAddress(1), b = lab::macAddress(2);
    // asBefore is a null string and not merely an empty one. receiveLoop tests with isNull, so an
    // expected empty text would have to be written as "".
    const QString received = "Recieve data", asBefore;
    // Held as int because that is the column's type. None of the three is 0, so 0 is free to mean
    // that the row states no colour of its own.
    const int black = Qt::black, green = Qt::darkGreen, red = Qt::red;

    // The size is logged before the device is added, hence 0 for the first one. The raw string is
    // needed because the log shows the address quoted, with its bytes written out as \x escapes.
    QTest::newRow("DISCOVER from a new client")
        << int(NewClient) << discover(a, xid1)
        << QStringList{received, "current list size: 0",
                       R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x01")"}
        << 0 << QByteArray() << xid1 << 0 << asBefore << asBefore;
    QTest::newRow("DISCOVER again, no address set: new xid kept, no answer")
        << int(Recorded) << discover(a, xid2) << QStringList{received} << 0 << QByteArray() << xid2
        << 0 << asBefore << asBefore;
    // Type 2 is an OFFER. The device is given the stored address without another press of the
    // button.
    QTest::newRow("DISCOVER again, address set: offered again with the new xid")
        << int(Assigned) << discover(a, xid2)
        << QStringList{received, R"(offer again: "198.18.0.50")"} << 2 << xid2 << xid2 << black
        << asBefore << asBefore;
    // Green stands for an acknowledged address. The new DISCOVER starts a new round, so the row
    // goes back to the black of an offer until the next ACK.
    QTest::newRow("DISCOVER again after the ACK: offered again, the row as at an offer")
        << int(Acknowledged) << discover(a, xid2)
        << QStringList{received, R"(offer again: "198.18.0.50")"} << 2 << xid2 << xid2 << black
        << asBefore << asBefore;
    // Type 5 is an ACK. It carries xid3 from the REQUEST, and the record still says xid1.
    QTest::newRow("REQUEST, address set: ACK with the request's xid")
        << int(Assigned) << request(a, xid3) << QStringList{received} << 5 << xid3 << xid1 << green
        << asBefore << asBefore;
    QTest::newRow("REQUEST before an address is set: no answer")
        << int(Recorded) << request(a, xid3)
        << QStringList{received, R"(no address set, request not answered: "02:00:00:00:AA:01")"}
        << 0 << QByteArray() << xid1 << 0 << asBefore << asBefore;
    // A REQUEST does not make a record: the list still holds one device afterwards, which
    // receiveLoop checks for every row.
    QTest::newRow("REQUEST from an unrecorded client")
        << int(Assigned) << request(b, xid3) << QStringList{received, "List no this mac address"}
        << 0 << QByteArray() << xid1 << 0 << asBefore << asBefore;
    // Shorter than the fixed part, so not even a BOOTP request.
    QTest::newRow("235 bytes") << int(Assigned) << discover(a, xid2).left(235)
                               << QStringList{received} << 0 << QByteArray() << xid1 << 0
                               << asBefore << asBefore;
    // The same bytes as the DISCOVER that is offered an address again, except for the op field, so
    // the silence here is due to op alone.
    QByteArray bootReply = discover(a, xid2);
    bootReply[0] = 2;
    QTest::newRow("op 2") << int(Assigned) << bootReply << QStringList{received} << 0
                          << QByteArray() << xid1 << 0 << asBefore << asBefore;
    const QString declined = R"(address declined: "02:00:00:00:AA:01 198.18.0.50")";
    QTest::newRow("DECLINE of the offered address: red, the address forgotten")
        << int(Assigned) << decline(a, assignedIp) << QStringList{received, declined} << 0
        << QByteArray() << xid1 << red << QString("地址冲突") << "0.0.0.0";
    QTest::newRow("DECLINE after the ACK")
        << int(Acknowledged) << decline(a, assignedIp) << QStringList{received, declined} << 0
        << QByteArray() << xid1 << red << QString("地址冲突") << "0.0.0.0";
    QTest::newRow("DECLINE of another address")
        << int(Assigned) << decline(a, "198.18.0.51") << QStringList{received} << 0 << QByteArray()
        << xid1 << 0 << asBefore << asBefore;
    QTest::newRow("DECLINE from an unrecorded client")
        << int(Assigned) << decline(b, assignedIp) << QStringList{received} << 0 << QByteArray()
        << xid1 << 0 << asBefore << asBefore;
    QTest::newRow("DECLINE to another server")
        << int(Assigned) << decline(a, assignedIp, otherServer) << QStringList{received} << 0
        << QByteArray() << xid1 << 0 << asBefore << asBefore;
    QTest::newRow("DECLINE naming no server")
        << int(Assigned) << decline(a, assignedIp, {}) << QStringList{received, declined} << 0
        << QByteArray() << xid1 << red << QString("地址冲突") << "0.0.0.0";
    // Without option 50 there is nothing to compare with the stored address, so the message
    // changes nothing.
    QTest::newRow("DECLINE naming no address")
        << int(Assigned) << lab::clientMessage(4, a, xid3) << QStringList{received} << 0
        << QByteArray() << xid1 << 0 << asBefore << asBefore;
    const QString released = R"(address released: "02:00:00:00:AA:01 198.18.0.50")";
    // Unlike after a DECLINE, the address stays in the record: nothing is wrong with it, and the
    // device can be offered it again.
    QTest::newRow("RELEASE after the ACK: black, the address kept")
        << int(Acknowledged) << release(a, assignedIp) << QStringList{received, released} << 0
        << QByteArray() << xid1 << black << QString("设备已释放地址") << asBefore;
    QTest::newRow("RELEASE of another address")
        << int(Acknowledged) << release(a, "198.18.0.51") << QStringList{received} << 0
        << QByteArray() << xid1 << green << asBefore << asBefore;
    QTest::newRow("RELEASE to another server")
        << int(Acknowledged) << release(a, assignedIp, otherServer) << QStringList{received} << 0
        << QByteArray() << xid1 << green << asBefore << asBefore;
    QTest::newRow("RELEASE from an unrecorded client")
        << int(Acknowledged) << release(b, assignedIp) << QStringList{received} << 0 << QByteArray()
        << xid1 << green << asBefore << asBefore;
    // The release is logged like any other, but the red text about the operator's last entry is
    // not written over, since it still asks for something to be corrected.
    QTest::newRow("RELEASE after a refusal: the refusal stays")
        << int(Refused) << release(a, assignedIp) << QStringList{received, released} << 0
        << QByteArray() << xid1 << red << asBefore << asBefore;
    QTest::newRow("INFORM from a recorded client")
        << int(Acknowledged) << lab::clientMessage(8, a, xid3) << QStringList{received} << 0
        << QByteArray() << xid1 << green << asBefore << asBefore;
    QTest::newRow("DISCOVER after a refusal: the earlier address, the refusal stays")
        << int(Refused) << discover(a, xid2)
        << QStringList{received, R"(offer again: "198.18.0.50")"} << 2 << xid2 << xid2 << red
        << asBefore << asBefore;
    QTest::newRow("REQUEST after a refusal: acknowledged, the refusal stays")
        << int(Refused) << request(a, xid3) << QStringList{received} << 5 << xid3 << xid1 << red
        << asBefore << asBefore;
    // A request from an address that is not Ethernet's is dropped, whatever
    // it says: with hlen 0 every such client would be the same device.
    QByteArray noAddress = request(a, xid3);
    noAddress[2] = 0; // hlen
    // The client is recorded and its REQUEST would otherwise be acknowledged, so the drop comes
    // from hlen alone.
    QTest::newRow("REQUEST with hlen 0: dropped")
        << int(Assigned) << noAddress
        << QStringList{received, "not an Ethernet address, dropped: htype 1, hlen 0"} << 0
        << QByteArray() << xid1 << 0 << asBefore << asBefore;
}

// Brings the window into the setup step by step, sends the datagram, and then checks in turn the
// log, the replies, the record and the row. Each setup step takes its replies off the peer, so
// what is left at the end belongs to the datagram under test.
void DhcpLabTest::receiveLoop()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, lines);
    QFETCH(int, replyType);
    QFETCH(QByteArray, replyXid);
    QFETCH(QByteArray, recordXid);
    QFETCH(int, colour);
    QFETCH(QString, status);
    QFETCH(QString, storedIp);

    const QByteArray a = lab::macAddress(1);
    if (setup != NewClient)
        QVERIFY(record(a, xid1));
    // Covers Assigned, Acknowledged and Refused, which all start from an address that was offered.
    // Comparing the offer here also empties the peer of it.
    if (setup >= Assigned) {
        DONE(typeInto(editor(0, 1), assignedIp));
        DONE(pressSetAddress());
        QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid1, 2)});
    }
    // Emptying the field and pressing again gets the text refused, while the record keeps the
    // address from the first press.
    if (setup == Refused) {
        DONE(typeInto(editor(0, 1), ""));
        DONE(pressSetAddress());
        QCOMPARE(statusCell(0)->text(), QString("请输入正确IP"));
    }
    // The green cell shows that the ACK has been dealt with. The ACK itself is then taken off the
    // peer, or it would be counted among the replies to the datagram under test.
    if (setup == Acknowledged) {
        QVERIFY(client1->send(request(a, xid1)));
        QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->foreground(),
                                  QBrush(Qt::darkGreen, Qt::SolidPattern), 20000);
        QCOMPARE(client1->takeUntilMarker().size(), 1);
    }
    log->clear();

    QVERIFY(client1->send(datagram));
    // The window handles a datagram within one call, so once the first line can be seen from here
    // the lines that follow it are there as well, and the whole list can be compared.
    QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    QCOMPARE(log->lines(), lines);

    // Stays empty when replyType is 0, so the comparison then demands that nothing at all was
    // sent.
    QList<QByteArray> expected;
    if (replyType)
        expected.append(expectedReply(0, replyXid, replyType));
    QCOMPARE(payloads(client1->takeUntilMarker()), expected);

    QCOMPARE(window->devices().size(), 1);
    const netVane::deviceList &client = window->devices().first();
    QCOMPARE(client.row, 0);
    QCOMPARE(client.chaddr, a);
    QCOMPARE(client.xid, recordXid);
    if (storedIp.isNull())
        storedIp = setup >= Assigned ? assignedIp : "0.0.0.0";
    QCOMPARE(client.ip, QHostAddress(storedIp));
    QCOMPARE(client.netmask, QHostAddress("255.255.255.0"));
    if (status.isNull()) {
        status = setup == Refused    ? "请输入正确IP"
                 : setup >= Assigned ? "Set IP:" + assignedIp
                                     : QString();
    }
    QCOMPARE(statusCell(0)->text(), status);
    // Makes the rows that leave the colour open after an offer check for black as well. With
    // NewClient and Recorded the colour stays 0 and is not looked at, since nothing has been
    // written to the cell.
    if (colour == 0 && setup == Assigned)
        colour = Qt::black; // as the offer left it
    if (colour)
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::GlobalColor(colour), Qt::SolidPattern));
    QCOMPARE(listenLabel->text(), QString("监听设备..."));
}

void DhcpLabTest::rowsInArrivalOrderUpToTen()
{
    // The last byte of the xid is the device's number, so the tenth device has 0000000a.
    for (int n = 1; n <= 10; ++n)
        QVERIFY(record(lab::macAddress(n), QByteArray::fromHex("000000") + char(n)));
    for (int row = 0; row < 10; ++row) {
        const netVane::deviceList &client = window->devices().at(row);
        QCOMPARE(client.row, row);
        QCOMPARE(client.chaddr, lab::macAddress(row + 1));
        QVERIFY(!table->isRowHidden(row));
        // The number is padded to two hex digits and raised to capitals with the rest: row 9 holds
        // device 10 and shows 02:00:00:00:AA:0A.
        QCOMPARE(table->item(row, 0)->text(),
                 QString("02:00:00:00:AA:%1").arg(row + 1, 2, 16, QChar('0')).toUpper());
    }

    // An eleventh client finds no room, asking by DHCP or by BOOTP; a
    // recorded one is still heard, and its record says how it asked.
    const struct
    {
        // A plain function pointer, so that one loop serves both ways of asking. discover fits as
        // it is; bootpRequest has a third parameter, which its default does not hide from the
        // pointer's type, hence the lambda without captures.
        QByteArray (*message)(const QByteArray &mac, const QByteArray &xid);
        int stranger, recorded; // by their hardware addresses
        QByteArray xid;
        bool bootp;
    } askings[] = {
        {discover, 11, 4, xid2, false},
        {[](const QByteArray &mac, const QByteArray &xid) { return bootpRequest(mac, xid); }, 12, 5,
         xid3, true},
    };
    // For each way of asking, the stranger's message must be logged with "no list space", and the
    // recorded device's without it.
    for (const auto &asking : askings) {
        log->clear();
        QVERIFY(client1->send(asking.message(lab::macAddress(asking.stranger), xid1)));
        QTRY_COMPARE_WITH_TIMEOUT(log->lines(), QStringList({"Recieve data", "no list space"}),
                                  20000);
        log->clear();
        QVERIFY(client1->send(asking.message(lab::macAddress(asking.recorded), asking.xid)));
        QTRY_COMPARE_WITH_TIMEOUT(log->lines(), QStringList({"Recieve data"}), 20000);
        // Device n was recorded in row n - 1, so device 4 is found at index 3 and device 5 at
        // index 4.
        const netVane::deviceList &recorded = window->devices().at(asking.recorded - 1);
        QCOMPARE(recorded.xid, asking.xid);
        QCOMPARE(recorded.bootp, asking.bootp);
        QCOMPARE(window->devices().size(), 10);
    }
}

// Shows that one call works through several waiting datagrams in order, and that each sees what
// the ones before it changed: device c is recorded by the third datagram and known when the fourth
// comes.
void DhcpLabTest::batchInOneCall()
{
    const QByteArray a = lab::macAddress(1), b = lab::macAddress(2), c = lab::macAddress(3);
    QVERIFY(record(a, xid1));
    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QCOMPARE(client1->takeUntilMarker().size(), 1);

    QVERIFY(
        queueUnheard({discover(b, xid1), request(a, xid3), discover(c, xid2), request(c, xid3)}));
    log->clear();
    // Called directly, since the readyRead signals for these datagrams were blocked. Everything
    // compared below has to be the work of this single call.
    window->do_checkSocketReadyRead();
    // One block per datagram: b is recorded with one device in the list, a's REQUEST adds no
    // further line, c is recorded with two in the list, and c's REQUEST is noted as unanswered
    // because no address was set for it.
    const QStringList expectedLines = {
        "Recieve data",
        "current list size: 1",
        R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x02")",
        "Recieve data",
        "Recieve data",
        "current list size: 2",
        R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x03")",
        "Recieve data",
        R"(no address set, request not answered: "02:00:00:00:AA:03")",
    };
    QCOMPARE(log->lines(), expectedLines);
    QCOMPARE(window->devices().size(), 3);
    QCOMPARE(window->devices().at(1).chaddr, b);
    QCOMPARE(window->devices().at(2).chaddr, c);
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern));
    // Of the four datagrams only a's REQUEST earns a reply. b and c have no address yet, so
    // nothing goes to them.
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid3, 5)});
}

// One call reads at most maxDatagramsPerCall datagrams, so that a flood cannot hold up the window.
// The rest must be read later without a new arrival to set it off.
void DhcpLabTest::longBatchLeavesTheRestToTheEventLoop()
{
    // More than one call reads: junk first, then a DISCOVER at the very end.
    QList<QByteArray> datagrams(maxDatagramsPerCall + 15, QByteArray("junk"));
    // That makes maxDatagramsPerCall + 16 datagrams in all. The first call leaves 16 of them, and
    // the DISCOVER is the last of these.
    datagrams.append(discover(lab::macAddress(1), xid1));
    QVERIFY(queueUnheard(datagrams));
    log->clear();

    window->do_checkSocketReadyRead();
    // Each datagram is logged as it is read, so this counts the reads, the four-byte junk
    // included. The list still being empty shows that the DISCOVER was not among them.
    QCOMPARE(log->lines().count("Recieve data"), maxDatagramsPerCall);
    QVERIFY(window->devices().isEmpty());

    // The rest is read without another datagram arriving, in order.
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    // Equal to the number sent, so no datagram was lost or read twice between the calls. The
    // DISCOVER's line being last shows that the order was kept.
    QCOMPARE(log->lines().count("Recieve data"), datagrams.size());
    QCOMPARE(log->lines().last(), R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x01")");
}

// Checks both directions: a DISCOVER on lab1 is not read, and an offer made on lab0 does not go
// out on lab1 as well.
void DhcpLabTest::otherLinkIsNotHeard()
{
    // Client 2, on lab1, broadcasts first; both clients are served by one CPU
    // in turn, so its DISCOVER would be read before client 1's.
    QVERIFY(client2->send(discover(lab::client2Mac, xid1)));
    QVERIFY(record(lab::client1Mac, xid1));
    // Client 1's DISCOVER has been read by now, and client 2's was sent before it. If the window
    // heard lab1, there would be two lines.
    QCOMPARE(log->lines().count("Recieve data"), 1);
    QCOMPARE(window->devices().size(), 1);
    QCOMPARE(window->devices().first().chaddr, lab::client1Mac);

    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid1, 2)});
    QCOMPARE(payloads(client2->takeUntilMarker()), QList<QByteArray>());
}

void DhcpLabTest::repliesFromTheChosenAddress_data()
{
    QTest::addColumn<QString>("item");

    QTest::newRow("the link's first address") << lab::lab0Item;
    QTest::newRow("its second address") << lab::lab0SecondItem;
}

// Each reply's source is compared inside payloads with replySource. The test goes through the
// offer after a press, the offer again and the ACK, because each of these has to leave from the
// address that was chosen.
void DhcpLabTest::repliesFromTheChosenAddress()
{
    QFETCH(QString, item);

    // init has already connected the window to the first address, so this click disconnects it and
    // frees the list for another choice.
    DONE(click(selectPort));
    DONE(listenOn(item));
    // The list's entries begin with the address, followed by a space and further text; the part
    // before the first space is the address.
    replySource = QHostAddress(item.section(' ', 0, 0));
    const QByteArray a = lab::macAddress(1);
    QVERIFY(record(a, xid1));
    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QVERIFY(client1->send(discover(a, xid2))); // offered again
    QVERIFY(client1->send(request(a, xid3)));
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern),
                              20000);
    // The replies in the order in which they were caused: the press with xid1 from the record, the
    // repeated DISCOVER with xid2, the REQUEST with xid3.
    QCOMPARE(
        payloads(client1->takeUntilMarker()),
        (QList{expectedReply(0, xid1, 2), expectedReply(0, xid2, 2), expectedReply(0, xid3, 5)}));
}

// Disconnecting forgets the devices. The second device, which was in row 1, is recorded first
// after the reconnect and must therefore get row 0, with row 1 hidden again.
void DhcpLabTest::reconnectStartsAtRowZero()
{
    QVERIFY(record(lab::macAddress(1), xid1));
    QVERIFY(record(lab::macAddress(2), xid1));
    // The first click disconnects and the second connects again to the same entry.
    DONE(click(selectPort));
    DONE(click(selectPort));
    QVERIFY(selectPort->isChecked());
    QVERIFY(window->devices().isEmpty());
    QVERIFY(record(lab::macAddress(2), xid2));
    QCOMPARE(window->devices().first().chaddr, lab::macAddress(2));
    QCOMPARE(window->devices().first().row, 0);
    QCOMPARE(table->item(0, 0)->text(), QString("02:00:00:00:AA:02"));
    QVERIFY(table->isRowHidden(1));
}

void DhcpLabTest::descriptionAndNamesFollowTheRecord()
{
    const QByteArray a = lab::macAddress(1);
    // Bytes 0c 03 are option 12, the host name, with a length of 3, followed by the name itself.
    QVERIFY(client1->send(lab::clientMessage(1, a, xid1, QByteArray::fromHex("0c03") + "one")));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    QCOMPARE(shownToolTip(table->item(0, 0)->toolTip()), QString("主机名：one"));
    // The cell's text is the hardware address, whatever the client says.
    QCOMPARE(table->item(0, 0)->text(), QString("02:00:00:00:AA:01"));
    // The fields' accessible names carry the hardware address, so that a screen reader can tell
    // the rows apart. Row 1 has no device, so its field has no such name.
    QCOMPARE(editor(0, 1)->accessibleName(), QString("IP地址 02:00:00:00:AA:01"));
    QCOMPARE(editor(0, 2)->accessibleName(), QString("子网掩码 02:00:00:00:AA:01"));
    QVERIFY(editor(1, 1)->accessibleName().isEmpty());

    // The client's next DISCOVER says what it says now.
    QVERIFY(client1->send(lab::clientMessage(1, a, xid2, QByteArray::fromHex("0c03") + "two")));
    QTRY_COMPARE_WITH_TIMEOUT(shownToolTip(table->item(0, 0)->toolTip()), QString("主机名：two"),
                              20000);
    // A DISCOVER without a host name clears the one from before: the tool tip describes the latest
    // message and does not collect what earlier ones said.
    QVERIFY(client1->send(discover(a, xid3)));
    QTRY_VERIFY_WITH_TIMEOUT(table->item(0, 0)->toolTip().isEmpty(), 20000);
    QCOMPARE(window->devices().size(), 1);

    // Option 60, the vendor class, this time. It puts a tool tip in place again, so that the check
    // after the disconnect has something that must be cleared.
    QVERIFY(client1->send(lab::clientMessage(1, a, xid1, QByteArray::fromHex("3c03") + "cam")));
    QTRY_VERIFY_WITH_TIMEOUT(!table->item(0, 0)->toolTip().isEmpty(), 20000);
    DONE(click(selectPort));
    QVERIFY(table->item(0, 0)->toolTip().isEmpty());
    QVERIFY(editor(0, 1)->accessibleName().isEmpty());
    QVERIFY(editor(0, 2)->accessibleName().isEmpty());
}

void DhcpLabTest::setAddress_data()
{
    QTest::addColumn<QString>("ipKeys");
    QTest::addColumn<QString>("maskKeys"); // empty: the preset 255.255.255.0
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("storedIp");
    QTest::addColumn<QString>("storedMask");

    const int black = Qt::black, red = Qt::red;
    QTest::newRow("typed with dots") << "198.18.0.50"
                                     << ""
                                     << "Set IP:198.18.0.50" << black << "198.18.0.50"
                                     << "255.255.255.0";
    // Twelve digits without dots are read as four groups of three, 198 018 000 050.
    QTest::newRow("three digits a group") << "198018000050"
                                          << ""
                                          << "Set IP:198.18.0.50" << black << "198.18.0.50"
                                          << "255.255.255.0";
    // The groups 008 and 010 are decimal in spite of the leading zeros. Read as octal, 010 would
    // be 8 and 008 no number at all.
    QTest::newRow("08 is eight") << "192168008010"
                                 << ""
                                 << "Set IP:192.168.8.10" << black << "192.168.8.10"
                                 << "255.255.255.0";
    QTest::newRow("operator's netmask") << "198.18.0.50"
                                        << "255.255.254.0"
                                        << "Set IP:198.18.0.50" << black << "198.18.0.50"
                                        << "255.255.254.0";
    QTest::newRow("mask group 00 is 0") << "198.18.0.50"
                                        << "255.255.255.00"
                                        << "Set IP:198.18.0.50" << black << "198.18.0.50"
                                        << "255.255.255.0";
    QTest::newRow("mask 0.0.0.0") << "198.18.0.50"
                                  << "0.0.0.0"
                                  << "Set IP:198.18.0.50" << black << "198.18.0.50"
                                  << "0.0.0.0";
    QTest::newRow("nothing typed") << ""
                                   << ""
                                   << "请输入正确IP" << red << "0.0.0.0"
                                   << "255.255.255.0";
    QTest::newRow("0.0.0.0") << "0.0.0.0"
                             << ""
                             << "请输入正确IP" << red << "0.0.0.0"
                             << "255.255.255.0";
    QTest::newRow("mask with a gap") << "192.168.1.20"
                                     << "255.0.255.0"
                                     << "请输入正确netmask" << red << "0.0.0.0"
                                     << "255.255.255.0";
    // With both fields wrong the message is about the address, so the operator corrects that one
    // first.
    QTest::newRow("both wrong: the address is named") << ""
                                                      << "255.0.255.0"
                                                      << "请输入正确IP" << red << "0.0.0.0"
                                                      << "255.255.255.0";
}

void DhcpLabTest::setAddress()
{
    QFETCH(QString, ipKeys);
    QFETCH(QString, maskKeys);
    QFETCH(QString, status);
    QFETCH(int, colour);
    QFETCH(QString, storedIp);
    QFETCH(QString, storedMask);

    QVERIFY(record(lab::macAddress(1), xid1));
    DONE(typeInto(editor(0, 1), ipKeys));
    if (!maskKeys.isEmpty())
        DONE(typeInto(editor(0, 2), maskKeys));
    // The log quotes the field's text, which need not be the keys that were typed, so the text is
    // read back from the field. It is read before the press, as it is the press that logs it.
    const QString typed = editor(0, 1)->text();
    log->clear();
    DONE(pressSetAddress());

    const bool passed = colour == Qt::black;
    const QStringList lines = passed ? QStringList{QString("ip is right: \"%1\"").arg(typed),
                                                   QString("ip host address: \"%1\"").arg(storedIp)}
                                     : QStringList{"ip is not right"};
    QCOMPARE(log->lines(), lines);
    QCOMPARE(statusCell(0)->text(), status);
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::GlobalColor(colour), Qt::SolidPattern));
    QCOMPARE(window->devices().first().ip, QHostAddress(storedIp));
    QCOMPARE(window->devices().first().netmask, QHostAddress(storedMask));
    // Stays empty for a refused row: a press whose text is refused must send nothing.
    QList<QByteArray> offers;
    if (passed)
        offers.append(expectedReply(0, xid1, 2));
    QCOMPARE(payloads(client1->takeUntilMarker()), offers);
}

// One press serves all ten rows. Device n sits in row n - 1 and gets 198.18.0.(100 + n), so row 0
// has .101 and row 9 has .110. The offers have to arrive in the order of the rows.
void DhcpLabTest::tenOffersInRowOrder()
{
    for (int n = 1; n <= 10; ++n) {
        QVERIFY(record(lab::macAddress(n), xid1));
        DONE(typeInto(editor(n - 1, 1), QString("198.18.0.%1").arg(100 + n)));
    }
    DONE(pressSetAddress());
    QList<QByteArray> offers;
    for (int row = 0; row < 10; ++row) {
        offers.append(expectedReply(row, xid1, 2));
        QCOMPARE(statusCell(row)->text(), QString("Set IP:198.18.0.%1").arg(101 + row));
    }
    QCOMPARE(payloads(client1->takeUntilMarker()), offers);
}

// A refusal concerns the text in the field and not the address stored earlier, which stays valid
// for the device.
void DhcpLabTest::refusedRowKeepsItsAddress()
{
    QVERIFY(record(lab::macAddress(1), xid1));
    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QCOMPARE(client1->takeUntilMarker().size(), 1);

    DONE(typeInto(editor(0, 1), ""));
    DONE(pressSetAddress());
    QCOMPARE(statusCell(0)->text(), QString("请输入正确IP"));
    QCOMPARE(window->devices().first().ip, QHostAddress(assignedIp));
    // The refused press does not send the stored address again either.
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());

    // The client's request is still answered with the address stored
    // before, and the refusal stays in view until the row is set again.
    log->clear();
    QVERIFY(client1->send(request(lab::macAddress(1), xid3)));
    QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid3, 5)});
    QCOMPARE(statusCell(0)->text(), QString("请输入正确IP"));
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::red, Qt::SolidPattern));
    // The same address as before is enough to clear the refusal, because the text is now valid
    // again.
    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QCOMPARE(statusCell(0)->text(), "Set IP:" + assignedIp);
}

// Follows a declined address through what can come next: the device asking again, a press meant
// for another row, and finally a new address for the row.
void DhcpLabTest::declinedAddressIsNotOfferedAgain()
{
    const QByteArray a = lab::macAddress(1);
    QVERIFY(record(a, xid1));
    DONE(typeInto(editor(0, 1), assignedIp));
    DONE(pressSetAddress());
    QCOMPARE(client1->takeUntilMarker().size(), 1);
    QVERIFY(client1->send(decline(a, assignedIp)));
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->text(), QString("地址冲突"), 20000);
    // The text itself is left open here; the test asks only that the conflict is explained, and at
    // the end that the explanation goes with the new address.
    QVERIFY(!statusCell(0)->toolTip().isEmpty());

    // The client starts again; the address it declined is not offered.
    log->clear();
    QVERIFY(client1->send(discover(a, xid2)));
    QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());
    QCOMPARE(statusCell(0)->text(), QString("地址冲突"));

    // A press for another device leaves it as it is, its text unchanged.
    QVERIFY(record(lab::macAddress(2), xid1));
    // An address off lab0's subnets is offered without a check, so this row is settled at once.
    DONE(typeInto(editor(1, 1), "198.18.40.7"));
    DONE(pressSetAddress());
    QCOMPARE(statusCell(0)->text(), QString("地址冲突"));
    QCOMPARE(window->devices().first().ip, QHostAddress("0.0.0.0"));
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(1, xid1, 2)});

    // Another one is, as it was before.
    DONE(typeInto(editor(0, 1), "198.18.0.60"));
    // Row 0 is offered its address with xid2. Its second DISCOVER got no answer, but its xid was
    // kept, and the offer has to belong to that transaction for the client to accept it.
    DONE(pressSetAddress());
    QCOMPARE(statusCell(0)->text(), QString("Set IP:198.18.0.60"));
    QCOMPARE(statusCell(0)->toolTip(), QString());
    QVERIFY(client1->send(request(a, xid3, "198.18.0.60")));
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern),
                              20000);
    // (The press offers row 1's address again, at once: it is off lab0's
    // subnets. Row 0's goes once it is found free.)
    QCOMPARE(
        payloads(client1->takeUntilMarker()),
        (QList{expectedReply(1, xid1, 2), expectedReply(0, xid2, 2), expectedReply(0, xid3, 5)}));
}

// The three ways in which a reply comes to be sent: a press of the button, a DISCOVER for an
// address already set, and a REQUEST. An empty datagram stands for the press.
void DhcpLabTest::replyThatCannotLeave_data()
{
    QTest::addColumn<int>("setup");           // before the chosen address goes
    QTest::addColumn<QByteArray>("datagram"); // then; none: a press of set-address

    const QByteArray a = lab::macAddress(1);
    QTest::newRow("offer of a press") << int(Recorded) << QByteArray();
    QTest::newRow("offer again") << int(Assigned) << discover(a, xid2);
    QTest::newRow("acknowledgement") << int(Assigned) << request(a, xid3);
}

void DhcpLabTest::replyThatCannotLeave()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, datagram);

    // The chosen address goes while the link still delivers: the replies,
    // which leave from it, cannot.
    QVERIFY(record(lab::macAddress(1), xid1));
    // Typed in both setups. With Recorded the press comes only after the lab0 address is gone, so
    // the text has to be ready by then.
    DONE(typeInto(editor(0, 1), assignedIp));
    if (setup == Assigned) {
        DONE(pressSetAddress());
        QCOMPARE(client1->takeUntilMarker().size(), 1);
    }
    QVERIFY(lab::changeAddress("del", lab::lab0Address, lab::lab0));
    // Set up directly after the removal, so that a failing check further down still puts the
    // address back. Without it the tests that follow could not listen on lab0.
    const auto addBack =
        qScopeGuard([] { lab::changeAddress("add", lab::lab0Address, lab::lab0); });
    log->clear();
    if (datagram.isEmpty()) {
        DONE(pressSetAddress());
    } else {
        QVERIFY(client1->send(datagram));
        QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    }
    QCOMPARE(statusCell(0)->text(), QString("回复未能发出"));
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::red, Qt::SolidPattern));
    // The operator is shown which call failed and why. The log line below has to carry exactly the
    // same text, and there must be one such line, not several.
    QVERIFY2(shownToolTip(statusCell(0)->toolTip()).startsWith("sendmsg: "),
             qPrintable(shownToolTip(statusCell(0)->toolTip())));
    QCOMPARE(log->lines().filter("reply not sent:"),
             QStringList{"reply not sent: \"" + shownToolTip(statusCell(0)->toolTip()) + '"'});
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());
}

// Covers the outcomes for an address: taken by another device, held by the device it is meant for,
// free, one of this machine's own, and outside the link's subnets. The last two are settled
// without asking on the link, hence false in the "checked" column.
void DhcpLabTest::addressCheck_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("held"); // by client 1's namespace, with its eth0's hardware address
    QTest::addColumn<QString>("knownAs"); // a stale neighbour entry from before, if any
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("checked");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("toolTip");

    // "other" is not the hardware address of client 1's interface and "itself" is, so the same
    // answer from the link is a conflict for the first and none for the second.
    const QByteArray other = lab::macAddress(1), itself = lab::client1Mac;
    const QString holder = "02:00:00:00:01:01", gone = "02:00:00:00:01:99";
    const QString taken = "地址已被占用", ours = "地址已被本机占用";
    QTest::newRow("held by another device")
        << "198.18.0.77" << true << QString() << other << true << taken
        << "198.18.0.77 已被网络上的 " + holder + " 使用";
    QTest::newRow("held by the device itself") << "198.18.0.77" << true << QString() << itself
                                               << true << "Set IP:198.18.0.77" << QString();
    QTest::newRow("free") << "198.18.0.78" << false << QString() << other << true
                          << "Set IP:198.18.0.78" << QString();
    // This row and the next start from an old neighbour entry. Such an entry proves nothing by
    // itself: here the holder still answers, in the next one nobody does, and the outcome must
    // follow the answer.
    QTest::newRow("held, and known from before")
        << "198.18.0.79" << true << holder << other << true << taken
        << "198.18.0.79 已被网络上的 " + holder + " 使用";
    QTest::newRow("known from before, since gone")
        << "198.18.0.80" << false << gone << other << true << "Set IP:198.18.0.80" << QString();
    // An address of this machine is known without asking, so it is refused at once, whether it is
    // the one the window listens on or another on the same link.
    QTest::newRow("the chosen address")
        << lab::lab0Address << false << QString() << other << false << ours
        << QString(lab::lab0Address) + " 是本机 lab0 上的地址";
    QTest::newRow("another address of the link")
        << lab::lab0SecondAddress << false << QString() << other << false << ours
        << QString(lab::lab0SecondAddress) + " 是本机 lab0 上的地址";
    // No answer could be expected on this link for an address outside its subnets, so it is
    // offered straight away.
    QTest::newRow("off the link's subnets") << "198.18.40.5" << false << QString() << other << false
                                            << "Set IP:198.18.40.5" << QString();
}

void DhcpLabTest::addressCheck()
{
    QFETCH(QString, address);
    QFETCH(bool, held);
    QFETCH(QString, knownAs);
    QFETCH(QByteArray, device);
    QFETCH(bool, checked);
    QFETCH(QString, status);
    QFETCH(QString, toolTip);

    const QString inClient1 = address + "/24";
    if (held)
        QVERIFY(lab::changeClientAddress("add", inClient1));
    // Declared after the variables it refers to, so they still exist when it runs. It takes the
    // address off client 1 however the test ends; left there, it would be in use for later tests
    // too.
    const auto release = qScopeGuard([&] {
        if (held)
            lab::changeClientAddress("del", inClient1);
    });
    if (!knownAs.isEmpty())
        QVERIFY(knownFromBefore(address, knownAs));
    QVERIFY(record(device, xid1));
    DONE(typeInto(editor(0, 1), address));
    // A bare click, so that the state between the press and the end of the check can be looked at.
    DONE(click(WindowForm::setAddress));
    // The window does not wait for the answer.
    QCOMPARE(engine->checkingAddresses(), checked);
    if (checked)
        QCOMPARE(statusCell(0)->text(), QString("检测地址..."));
    QTRY_VERIFY_WITH_TIMEOUT(!engine->checkingAddresses(), 20000);

    QCOMPARE(statusCell(0)->text(), status);
    QCOMPARE(shownToolTip(statusCell(0)->toolTip()), toolTip);
    const bool offered = status.startsWith("Set IP:");
    QCOMPARE(statusCell(0)->foreground(), QBrush(offered ? Qt::black : Qt::red, Qt::SolidPattern));
    QCOMPARE(window->devices().first().ip, QHostAddress(offered ? address : "0.0.0.0"));
    QList<QByteArray> offers;
    if (offered)
        offers.append(expectedReply(0, xid1, 2));
    QCOMPARE(payloads(client1->takeUntilMarker()), offers);
}

// While one row's address is being checked, the other rows and the socket must go on working, and
// the waiting row must end up with exactly one offer in the device's latest transaction.
void DhcpLabTest::checkLeavesTheWindowFree()
{
    // An entry that the system checks again takes seconds (Linux asks again
    // 5 s after the datagram), which leaves time to see the window work on.
    const QString slow = "198.18.0.80";
    QVERIFY(knownFromBefore(slow, "02:00:00:00:01:99"));
    QVERIFY(record(lab::macAddress(1), xid1));
    DONE(typeInto(editor(0, 1), slow));
    DONE(click(WindowForm::setAddress));
    QVERIFY(engine->checkingAddresses());

    // Meanwhile a device comes, is given an address and offered it; row 0,
    // pressed again with the same address, is not offered twice.
    QVERIFY(record(lab::macAddress(2), xid2));
    DONE(typeInto(editor(1, 1), "198.18.40.6"));
    DONE(click(WindowForm::setAddress));
    // Row 1 is offered its address by the same press that finds row 0 still being checked, so no
    // row waits for another.
    QCOMPARE(statusCell(1)->text(), QString("Set IP:198.18.40.6"));
    QCOMPARE(statusCell(0)->text(), QString("检测地址..."));
    QVERIFY(engine->checkingAddresses());
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(1, xid2, 2)});

    // The device asks meanwhile: it is not answered until its address is
    // found free, and then offered it in its new transaction.
    log->clear();
    QVERIFY(client1->send(discover(lab::macAddress(1), xid3)));
    QVERIFY(client1->send(request(lab::macAddress(1), xid3)));
    // Both messages have to be read before the replies are counted; otherwise finding none would
    // say nothing.
    QTRY_COMPARE_WITH_TIMEOUT(log->lines().count("Recieve data"), 2, 20000);
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());
    // The check must still be going on here. If it had ended, the silence seen above would no
    // longer show that the device has to wait for it.
    QVERIFY(engine->checkingAddresses());

    QTRY_VERIFY_WITH_TIMEOUT(!engine->checkingAddresses(), 20000);
    QCOMPARE(statusCell(0)->text(), "Set IP:" + slow);
    // One offer in spite of two presses, and with xid3 although the first press came while the
    // record held xid1: the offer is built from the record as it stands when the check ends.
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid3, 2)});
}

// A check still running when the window disconnects must not report later, when its row may belong
// to another device.
void DhcpLabTest::disconnectEndsTheChecks()
{
    QVERIFY(record(lab::macAddress(1), xid1));
    // On lab0's subnets, so that the press starts a check instead of sending an offer at once.
    DONE(typeInto(editor(0, 1), "198.18.0.83"));
    DONE(click(WindowForm::setAddress));
    QVERIFY(engine->checkingAddresses());
    DONE(click(selectPort));
    QVERIFY(!engine->checkingAddresses());
    QCOMPARE(statusCell(0)->text(), QString());
    QCOMPARE(statusCell(0)->toolTip(), QString());
    // The next device in row 0 starts with nothing set.
    DONE(click(selectPort));
    QVERIFY(record(lab::macAddress(2), xid2));
    // A different device is in row 0 now. A result left over from the first one's check would show
    // up as a status text or as an offer, and there is neither.
    QVERIFY(!engine->checkingAddresses());
    QCOMPARE(statusCell(0)->text(), QString());
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());
}

void DhcpLabTest::pressWhileAway()
{
    // lab0 without carrier: nothing can answer there, nor be reached.
    QVERIFY(record(lab::macAddress(1), xid1));
    // Taking down the far end removes the carrier from lab0 while the interface and its addresses
    // stay.
    QVERIFY(lab::setFarEnd("down"));
    const auto plugBack = qScopeGuard([] { lab::setFarEnd("up"); });
    // Wait until the window itself has noticed. A press before that would go down the ordinary
    // path.
    QTRY_COMPARE_WITH_TIMEOUT(displayLabel->text(), "网卡未连接：" + QString(lab::lab0), 20000);
    // The first address would need a check on the link and the second would be offered at once.
    // Both have to be refused, with nothing stored.
    for (const char *address : {"198.18.0.84", "198.18.40.8"}) {
        DONE(typeInto(editor(0, 1), address));
        DONE(pressSetAddress());
        QCOMPARE(statusCell(0)->text(), QString("网卡不可用"));
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::red, Qt::SolidPattern));
        QVERIFY(
            shownToolTip(statusCell(0)->toolTip()).startsWith("网卡未连接：" + QString(lab::lab0)));
        QCOMPARE(window->devices().first().ip, QHostAddress("0.0.0.0"));
    }
}

// A press with an empty list gets a message in the label and neither a log line nor a datagram.
void DhcpLabTest::nothingRecordedYet()
{
    DONE(pressSetAddress());
    QCOMPARE(listenLabel->text(), QString("还未发现有效设备"));
    QCOMPARE(log->lines(), QStringList());
    QCOMPARE(payloads(client1->takeUntilMarker()), QList<QByteArray>());

    // Whatever arrives next shows that the window is listening.
    QVERIFY(client1->send("short"));
    // "short" has five bytes and is dropped for its length, yet having read it is enough for the
    // label to return to its listening text.
    QTRY_COMPARE_WITH_TIMEOUT(listenLabel->text(), QString("监听设备..."), 20000);
    QCOMPARE(log->lines(), QStringList{"Recieve data"});
}

// The row's status follows the recorded device alone: a reply to a stranger names the server in
// the label and leaves row 0 blank. "named" is false for what must not count as another server's
// reply.
void DhcpLabTest::otherServerReplies_data()
{
    QTest::addColumn<QByteArray>("datagram"); // to port 68
    QTest::addColumn<bool>("named");
    QTest::addColumn<QString>("toolTipLine"); // of the label, for 198.18.0.2
    QTest::addColumn<QString>("status");      // of row 0, the recorded device's

    const QByteArray device = lab::macAddress(1), stranger = lab::macAddress(9);
    const QByteArray itsIdentifier = QByteArray::fromHex("3604c6120002");
    const QString offered = "他处：198.18.0.158";
    QTest::newRow("an OFFER for another device")
        << serverMessage(dhcp::dhcpOffer, stranger, itsIdentifier) << true
        << "198.18.0.2：DHCPOFFER 给 02:00:00:00:AA:09，地址 198.18.0.158" << QString();
    QTest::newRow("an OFFER for the recorded device")
        << serverMessage(dhcp::dhcpOffer, device, itsIdentifier) << true
        << "198.18.0.2：DHCPOFFER 给 02:00:00:00:AA:01，地址 198.18.0.158" << offered;
    QTest::newRow("an ACK for the recorded device")
        << serverMessage(dhcp::dhcpAck, device, itsIdentifier) << true
        << "198.18.0.2：DHCPACK 给 02:00:00:00:AA:01，地址 198.18.0.158" << offered;
    QTest::newRow("a NAK for the recorded device")
        << serverMessage(dhcp::dhcpNak, device, itsIdentifier) << true
        << "198.18.0.2：DHCPNAK 给 02:00:00:00:AA:01，地址 198.18.0.158"
        << "另一服务器拒绝";
    QTest::newRow("a BOOTREPLY for the recorded device")
        << serverMessage(dhcp::bootpReply, device) << true
        << "198.18.0.2：BOOTREPLY 给 02:00:00:00:AA:01，地址 198.18.0.158" << offered;
    QTest::newRow("an identifier other than its source")
        << serverMessage(dhcp::dhcpOffer, stranger, QByteArray::fromHex("3604c6120009")) << true
        << "198.18.0.2（服务器标识 198.18.0.9）：DHCPOFFER 给 02:00:00:00:AA:09，地址 198.18.0.158"
        << QString();
    // 200 bytes end inside the fixed part, so there is no complete message and the sender is not
    // named.
    QTest::newRow("cut short") << serverMessage(dhcp::dhcpAck, device, itsIdentifier).left(200)
                               << false << QString() << QString();
    QTest::newRow("a client's DISCOVER")
        << lab::clientMessage(dhcp::dhcpDiscover, device, xid1) << false << QString() << QString();
}

void DhcpLabTest::otherServerReplies()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, named);
    QFETCH(QString, toolTipLine);
    QFETCH(QString, status);

    // Client 1's peer stops hearing once it is a port of the third host's
    // bridge; the device is recorded before.
    QVERIFY(record(lab::macAddress(1), xid1));
    QVERIFY(lab::holdAddress("198.18.0.2/24"));
    // Removes the third host with both of its addresses, also when a check below fails, so that
    // the next test finds lab0 as it was.
    const auto unhold = qScopeGuard([] { lab::removeHolder(); });
    QVERIFY(lab::holdAddress("198.18.0.3/24"));
    // With no other server the label holds a single space, not an empty text.
    QCOMPARE(otherServerLabel->text(), QString(" "));

    const int server = lab::clientSocket(lab::holderHost, 67);
    QVERIFY(server >= 0);
    QVERIFY(lab::broadcast(server, datagram, 68));
    ::close(server);
    // A server at 198.18.0.3 answers a stranger after it, by the same way:
    // once it is named, the datagram before it was read.
    const int marker = lab::clientSocket(lab::holderHost, 6767, false, "eth0", "198.18.0.3");
    QVERIFY(marker >= 0);
    QVERIFY(lab::broadcast(marker, serverMessage(dhcp::dhcpOffer, lab::macAddress(8)), 68));
    ::close(marker);
    QTRY_VERIFY_WITH_TIMEOUT(otherServerLabel->text().startsWith("另一DHCP服务器：198.18.0.3"),
                             20000);

    QCOMPARE(otherServerLabel->text(),
             named ? QString("另一DHCP服务器：198.18.0.3 等2个") : "另一DHCP服务器：198.18.0.3");
    const QString toolTip = shownToolTip(otherServerLabel->toolTip());
    QVERIFY2(toolTip.contains("198.18.0.3：DHCPOFFER 给 02:00:00:00:AA:08"), qPrintable(toolTip));
    QCOMPARE(toolTip.contains("198.18.0.2"), named);
    if (named)
        QVERIFY2(toolTip.contains(toolTipLine), qPrintable(toolTip));
    // The window's own address must not appear among the senders.
    QVERIFY2(!toolTip.contains(QString(lab::lab0Address) + "："), qPrintable(toolTip));
    QCOMPARE(statusCell(0)->text(), status);
    if (!status.isEmpty()) {
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::red, Qt::SolidPattern));
        QVERIFY(statusCell(0)->toolTip().contains("198.18.0.2"));
    }
    // Replies to strangers that were overheard make no record; the list still holds the one device
    // that asked.
    QCOMPARE(window->devices().size(), 1);
}

// A REQUEST can name a server, name none, or carry its address in ciaddr, and each asks for the
// stored address or another one. Silence is right when another server is named; an address other
// than the stored one, asked of this server or of none, gets a NAK.
void DhcpLabTest::requestForAnotherServer_data()
{
    QTest::addColumn<QByteArray>("options"); // options 50 and 54, as the device sends them
    QTest::addColumn<QString>("ciaddr");     // empty: 0.0.0.0
    QTest::addColumn<int>("replyType");      // 0: none
    QTest::addColumn<QString>("line");       // what the window says of it, if anything
    QTest::addColumn<QString>("status");     // of the row once it was answered; empty: green
    QTest::addColumn<int>("colour");

    // The operator's address, 198.18.40.50, another server's offer,
    // 198.18.0.158, and one from another network.
    const QByteArray operators = requestedAddress("198.18.40.50"),
                     others = requestedAddress("198.18.0.158"),
                     remembered = requestedAddress("10.99.99.99");
    const int red = Qt::red, black = Qt::black;
    // Answering here could spoil the other server's lease, so the window stays silent and shows in
    // red where the device went.
    QTest::newRow("names another server: not answered")
        << others + otherServer << QString() << 0
        << R"(request for another server, not answered: "02:00:00:00:AA:01 198.18.0.2")"
        << "他处：198.18.0.158" << red;
    QTest::newRow("names this server, for its offer: ACK")
        << operators + thisServer << QString() << int(dhcp::dhcpAck) << QString() << QString() << 0;
    // A client that restarts asks for its old address without option 54. As it is the one stored
    // here, it is acknowledged.
    QTest::newRow("names none, rebooting with its address: ACK")
        << operators << QString() << int(dhcp::dhcpAck) << QString() << QString() << 0;
    QTest::newRow("renewing its address: ACK")
        << QByteArray() << "198.18.40.50" << int(dhcp::dhcpAck) << QString() << QString() << 0;
    // The server named is this one, but the address is the other server's offer. The NAK sends the
    // client back to DISCOVER, and the row shows red, as another server's address is involved.
    QTest::newRow("names this server for another server's offer: NAK")
        << others + thisServer << QString() << int(dhcp::dhcpNak)
        << "request in this server's name for another address, refused: "
           R"("02:00:00:00:AA:01 198.18.0.158")"
        << "他处：198.18.0.158" << red;
    QTest::newRow("rebooting with an address of another network: NAK")
        << remembered << QString() << int(dhcp::dhcpNak)
        << R"(request for another address, refused: "02:00:00:00:AA:01 10.99.99.99")"
        << "已拒绝另一地址" << black;
    QTest::newRow("renewing an address of another network: NAK")
        << QByteArray() << "10.99.99.99" << int(dhcp::dhcpNak)
        << R"(request for another address, refused: "02:00:00:00:AA:01 10.99.99.99")"
        << "已拒绝另一地址" << black;
}

void DhcpLabTest::requestForAnotherServer()
{
    QFETCH(QByteArray, options);
    QFETCH(QString, ciaddr);
    QFETCH(int, replyType);
    QFETCH(QString, line);
    QFETCH(QString, status);
    QFETCH(int, colour);

    // Off lab0's subnets, so offered at once, without a check.
    const QString address = "198.18.40.50";
    const QByteArray device = lab::macAddress(1);
    QVERIFY(record(device, xid1));
    DONE(typeInto(editor(0, 1), address));
    DONE(pressSetAddress());
    QCOMPARE(client1->takeUntilMarker().size(), 1);

    log->clear();
    // This local name hides the helper request(), whose fixed options would not suit these rows.
    QByteArray request = lab::clientMessage(dhcp::dhcpRequest, device, xid3, options);
    if (!ciaddr.isEmpty())
        request.replace(dhcp::ciaddrOffset, 4, addressBytes(ciaddr));
    QVERIFY(client1->send(request));
    QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    // An ACK is built from the record, while a NAK gives no address and is built from the xid and
    // the hardware address alone.
    QList<QByteArray> expected;
    if (replyType == dhcp::dhcpAck)
        expected.append(expectedReply(0, xid3, dhcp::dhcpAck));
    else if (replyType == dhcp::dhcpNak)
        expected.append(dhcp::nak(xid3, device));
    QCOMPARE(payloads(client1->takeUntilMarker()), expected);
    QStringList lines{"Recieve data"};
    if (!line.isEmpty())
        lines.append(line);
    QCOMPARE(log->lines(), lines);
    // An empty status marks the rows that end with an ACK: the text from the press stays and turns
    // green, and there is no later round to follow.
    if (status.isEmpty()) {
        QCOMPARE(statusCell(0)->text(), "Set IP:" + address);
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::darkGreen, Qt::SolidPattern));
        return;
    }
    QCOMPARE(statusCell(0)->text(), status);
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::GlobalColor(colour), Qt::SolidPattern));
    // The operator's address stays, for the device's next round: a DISCOVER
    // is offered it.
    QCOMPARE(window->devices().first().ip, QHostAddress(address));
    QVERIFY(client1->send(discover(device, xid2)));
    QCOMPARE(payloads(client1->takeUntilMarker()), QList{expectedReply(0, xid2, dhcp::dhcpOffer)});
    // The new offer replaces the text about the refused or foreign address, so the row is back to
    // where the press left it.
    QCOMPARE(statusCell(0)->text(), "Set IP:" + address);
}

// Recognising its own replies by address or server identifier would make the window blind to a
// second server program on the same machine, so it has to go by the messages it really sent.
void DhcpLabTest::ownRepliesKnownByWhatWasSent()
{
    // The window's own offer comes back to port 68 from this machine's
    // address. A reply that it did not send, from that same address and
    // with its server identifier, is another server's all the same.
    const QString address = "198.18.40.50"; // off lab0's subnets: offered at once
    QVERIFY(record(lab::macAddress(1), xid1));
    DONE(typeInto(editor(0, 1), address));
    DONE(pressSetAddress());
    QCOMPARE(client1->takeUntilMarker().size(), 1);

    QUdpSocket forger;
    // Bound to the window's own address but not to its port. Tying the socket to lab0 makes the
    // broadcast leave by that link, whatever the routes say.
    QVERIFY(forger.bind(lab::serverAddress, 6768));
    ::setsockopt(int(forger.socketDescriptor()), SOL_SOCKET, SO_BINDTODEVICE, lab::lab0,
                 socklen_t(qstrlen(lab::lab0)));
    const QByteArray forged = serverMessage(dhcp::dhcpOffer, lab::macAddress(9), thisServer);
    QCOMPARE(forger.writeDatagram(forged, QHostAddress::Broadcast, 68), forged.size());
    // The label names this machine's own address as another server, which can come from the forged
    // message alone: the genuine offer left earlier and must not be listed.
    QTRY_COMPARE_WITH_TIMEOUT(otherServerLabel->text(),
                              "另一DHCP服务器：" + QString(lab::lab0Address), 20000);
    const QString toolTip = shownToolTip(otherServerLabel->toolTip());
    QVERIFY2(toolTip.contains(QString(lab::lab0Address) +
                              "（服务器标识 192.168.1.10）：DHCPOFFER 给 02:00:00:00:AA:09，"
                              "地址 198.18.0.158"),
             qPrintable(toolTip));
    // The window's own offer, which came back before it, is no one else's.
    QCOMPARE(statusCell(0)->text(), "Set IP:" + address);
}

void DhcpLabTest::otherServerFallsSilent()
{
    // A server heard once, and silent since, is forgotten: here after a
    // second and a half rather than minutes.
    constexpr int silenceMs = 1500;
    // Set before any server is heard, so that the short limit applies to this one from the start.
    window->findChild<OtherServers *>()->setSilenceLimit(silenceMs);
    QVERIFY(lab::holdAddress("198.18.0.2/24"));
    const auto unhold = qScopeGuard([] { lab::removeHolder(); });
    const int server = lab::clientSocket(lab::holderHost, 67);
    QVERIFY(server >= 0);
    // Started before the sending, so the time measured covers the whole silence. A server
    // forgotten sooner than 1500 ms after it was sent would fail the check below.
    QElapsedTimer sinceSent;
    sinceSent.start();
    QVERIFY(lab::broadcast(server, serverMessage(dhcp::dhcpOffer, lab::macAddress(9)), 68));
    ::close(server);
    QTRY_COMPARE_WITH_TIMEOUT(otherServerLabel->text(), QString("另一DHCP服务器：198.18.0.2"),
                              20000);
    QTRY_COMPARE_WITH_TIMEOUT(otherServerLabel->text(), QString(" "), 20000);
    QVERIFY2(sinceSent.elapsed() >= silenceMs, qPrintable(QString::number(sinceSent.elapsed())));
    QCOMPARE(otherServerLabel->toolTip(), QString());
}

// A request counts as BOOTP if it lacks a readable DHCP message type. Such a device gets a reply
// without an OFFER and ACK exchange, and the record changes over as soon as the device sends a
// DHCP message.
void DhcpLabTest::bootpRequests_data()
{
    QTest::addColumn<int>("setup"); // the record made by a BOOTP request
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<int>("replyType"); // -1: none
    QTest::addColumn<QByteArray>("replyXid");
    QTest::addColumn<bool>("bootp"); // what the record says after it; none: not recorded
    QTest::addColumn<QByteArray>("recordXid");
    QTest::addColumn<QString>("toolTip"); // the hardware address's, as shown
    QTest::addColumn<QString>("status");
    QTest::addColumn<int>("colour");

    const QByteArray a = lab::macAddress(1);
    const QString received = "Recieve data",
                  recorded = R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x01")";
    const QStringList newDevice = {received, "current list size: 0", recorded, "BOOTP client"};
    const QString offered = "Set IP:" + assignedIp;
    // None is -1 here and not 0, because bootpRequests first compares with dhcp::bootpReply and
    // then takes anything above 0 for a DHCP message type.
    const int none = -1, bootp = dhcp::bootpReply, black = Qt::black;
    const QByteArray cookie = QByteArray::fromHex("63825363");

    QTest::newRow("no cookie, from a new device")
        << int(NewClient) << bootpRequest(a, xid1) << newDevice << none << QByteArray() << true
        << xid1 << "BOOTP" << QString() << 0;
    // With the standard cookie the vendor area is read as options: 12 with three bytes, 60 with
    // four, and 0xFF as the end. There is no option 53 among them, so it is still BOOTP.
    QTest::newRow("the cookie, a host name and a vendor class")
        << int(NewClient)
        << bootpRequest(a, xid1,
                        cookie + QByteArray::fromHex("0c03") + "plc" + QByteArray::fromHex("3c04") +
                            "S7-1" + char(0xFF))
        << newDevice << none << QByteArray() << true << xid1 << "BOOTP\n主机名：plc\n厂商类别：S7-1"
        << QString() << 0;
    QByteArray ownCookie = discover(a, xid1);
    // Byte 239 is the last of the four cookie bytes at 236 to 239. With 0x64 in place of 0x63 what
    // follows is no option list, so the device is a BOOTP client although a DISCOVER's option 53
    // is in there.
    ownCookie[239] = 0x64; // its 53,1,1 is vendor data of its own
    QTest::newRow("a cookie of its own: its option 53 not read")
        << int(NewClient) << ownCookie << newDevice << none << QByteArray() << true << xid1
        << "BOOTP" << QString() << 0;
    // 239 bytes hold the fixed part and three bytes of the cookie. That is enough for a BOOTP
    // request, and with an address set it is answered.
    QTest::newRow("the cookie cut short (239 bytes), address set: answered")
        << int(Assigned) << discover(a, xid2).left(239)
        << QStringList{received, R"(BOOTP reply again: "198.18.0.50")"} << bootp << xid2 << true
        << xid2 << "BOOTP" << offered << black;
    // No vendor area at all, 236 bytes: the shortest message still accepted. One byte less is the
    // "235 bytes" row of receiveLoop_data.
    QTest::newRow("the fixed part alone")
        << int(NewClient) << bootpRequest(a, xid1, {}) << newDevice << none << QByteArray() << true
        << xid1 << "BOOTP" << QString() << 0;
    QByteArray longAddress = bootpRequest(a, xid1);
    longAddress[2] = 16; // hlen: not Ethernet, nor a DHCP message
    QTest::newRow("hlen 16") << int(NewClient) << longAddress
                             << QStringList{received,
                                            "not an Ethernet address, dropped: htype 1, hlen 16"}
                             << none << QByteArray() << false << QByteArray() << QString()
                             << QString() << 0;
    QTest::newRow("again, no address set: the new xid kept, no answer")
        << int(Recorded) << bootpRequest(a, xid2) << QStringList{received} << none << QByteArray()
        << true << xid2 << "BOOTP" << QString() << 0;
    QTest::newRow("again, address set: answered again, with its xid")
        << int(Assigned) << bootpRequest(a, xid2)
        << QStringList{received, R"(BOOTP reply again: "198.18.0.50")"} << bootp << xid2 << true
        << xid2 << "BOOTP" << offered << black;
    QTest::newRow("a DISCOVER from it: offered by DHCP from then on")
        << int(Assigned) << discover(a, xid2)
        << QStringList{received, R"(offer again: "198.18.0.50")"} << int(dhcp::dhcpOffer) << xid2
        << false << xid2 << QString() << offered << black;
    // Its option 53 in the file field, which option 52 lends to options.
    QByteArray overloaded = bootpRequest(a, xid2, cookie + QByteArray::fromHex("340101ff"));
    // The file field starts at byte 108, after 44 bytes of numbers and addresses and the 64 of the
    // server name. The bytes written there are option 53 with length 1 and value 1, a DISCOVER,
    // and then the end mark.
    overloaded.replace(108, 4, QByteArray::fromHex("350101ff"));
    QTest::newRow("a DISCOVER in the file field (option 52): offered by DHCP")
        << int(Assigned) << overloaded << QStringList{received, R"(offer again: "198.18.0.50")"}
        << int(dhcp::dhcpOffer) << xid2 << false << xid2 << QString() << offered << black;
    // The REQUEST alone is enough to make it a DHCP device. As with any REQUEST, the record keeps
    // xid1.
    QTest::newRow("a REQUEST from it: acknowledged, by DHCP from then on")
        << int(Assigned) << request(a, xid3) << QStringList{received} << int(dhcp::dhcpAck) << xid3
        << false << xid1 << QString() << offered << int(Qt::darkGreen);
}

void DhcpLabTest::bootpRequests()
{
    QFETCH(int, setup);
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, lines);
    QFETCH(int, replyType);
    QFETCH(QByteArray, replyXid);
    QFETCH(bool, bootp);
    QFETCH(QByteArray, recordXid);
    QFETCH(QString, toolTip);
    QFETCH(QString, status);
    QFETCH(int, colour);

    const QByteArray a = lab::macAddress(1);
    // The BOOTP counterpart of expectedReply. It states the address and the preset mask outright,
    // so it does not depend on what the record says at that moment.
    const auto bootReply = [&](const QByteArray &xid) {
        return dhcp::bootpReplyTo(xid, a, QHostAddress(assignedIp), QHostAddress("255.255.255.0"));
    };
    // record() cannot be used for this, since it sends a DISCOVER and the device would be recorded
    // as a DHCP client.
    if (setup != NewClient) {
        QVERIFY(client1->send(bootpRequest(a, xid1)));
        QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    }
    if (setup == Assigned) {
        DONE(typeInto(editor(0, 1), assignedIp));
        DONE(pressSetAddress());
        QCOMPARE(payloads(client1->takeUntilMarker()), QList{bootReply(xid1)});
        QCOMPARE(statusCell(0)->text(), "Set IP:" + assignedIp);
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::black, Qt::SolidPattern));
        // BOOTP has no acknowledgement, so the row stays black after the reply, and the tool tip
        // tells the operator why.
        QVERIFY(statusCell(0)->toolTip().contains("BOOTP没有确认"));
    }
    log->clear();

    QVERIFY(client1->send(datagram));
    QTRY_VERIFY_WITH_TIMEOUT(log->lines().contains("Recieve data"), 20000);
    QCOMPARE(log->lines(), lines);
    QList<QByteArray> expected;
    if (replyType == dhcp::bootpReply)
        expected.append(bootReply(replyXid));
    else if (replyType > 0)
        expected.append(expectedReply(0, replyXid, replyType));
    QCOMPARE(payloads(client1->takeUntilMarker()), expected);

    // An empty recordXid marks the row whose message is dropped, so there is no record to look at.
    if (recordXid.isEmpty()) {
        QVERIFY(window->devices().isEmpty());
        return;
    }
    QCOMPARE(window->devices().size(), 1);
    const netVane::deviceList &device = window->devices().first();
    QCOMPARE(device.chaddr, a);
    QCOMPARE(device.xid, recordXid);
    QCOMPARE(device.bootp, bootp);
    QCOMPARE(shownToolTip(table->item(0, 0)->toolTip()), toolTip);
    QCOMPARE(statusCell(0)->text(), status);
    if (colour)
        QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::GlobalColor(colour), Qt::SolidPattern));
    // A BOOTP device that was answered is looked for on the link; one that
    // asks by DHCP now is acknowledged instead.
    QCOMPARE(engine->watchingForUse(), bootp && setup == Assigned);
}

void DhcpLabTest::bootpAddressInUse_data()
{
    QTest::addColumn<QByteArray>("device");
    QTest::addColumn<bool>("atOnce"); // answers before the window looks again
    QTest::addColumn<bool>("seen");

    // Client 1's eth0 takes the address: the device's own, or another
    // device's on the same link.
    QTest::newRow("the device takes it: green") << lab::client1Mac << false << true;
    QTest::newRow("the device takes it at once: green") << lab::client1Mac << true << true;
    QTest::newRow("another device takes it: black") << lab::macAddress(1) << false << false;
}

// Since a BOOTP device acknowledges nothing, the window watches the link for a while to see
// whether the device uses its address. The test lets client 1's interface take the address early,
// late, or in the name of a device that it is not.
void DhcpLabTest::bootpAddressInUse()
{
    QFETCH(QByteArray, device);
    QFETCH(bool, atOnce);
    QFETCH(bool, seen);

    const QString address = "198.18.0.77";
    QVERIFY(client1->send(bootpRequest(device, xid1)));
    QTRY_COMPARE_WITH_TIMEOUT(window->devices().size(), 1, 20000);
    DONE(typeInto(editor(0, 1), address));
    // As a boot script puts what it was given on the interface.
    const QString taken = address + "/24";
    const auto release = qScopeGuard([&] { lab::changeClientAddress("del", taken); });
    // A click with a wait that ends as soon as the check does. From there up to the status
    // comparison nothing runs the event loop, so the device's answer is already in the neighbour
    // table when the window first looks.
    if (atOnce) {
        DONE(click(WindowForm::setAddress));
        QVERIFY(QTest::qWaitFor([&] { return !engine->checkingAddresses(); }, 20000));
        // Before the window looks again, the device answers the system's
        // question for the address, still open from the check.
        QVERIFY(lab::changeClientAddress("add", taken));
        QVERIFY(answeredOnLab0(address));
    } else {
        DONE(pressSetAddress());
    }
    // Still black in both cases: an answer that the window has not looked at yet must not have
    // changed the row.
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::black, Qt::SolidPattern));
    QVERIFY(engine->watchingForUse());
    QCOMPARE(client1->takeUntilMarker().size(), 1);
    // In the other two rows the address appears only after the watch has begun and the reply has
    // been taken.
    if (!atOnce)
        QVERIFY(lab::changeClientAddress("add", taken));
    // The watch lasts ten seconds, as the tool tip below says, so 30 s leave room for a slow
    // machine.
    QTRY_VERIFY_WITH_TIMEOUT(!engine->watchingForUse(), 30000);
    // Client 1's interface answers in all the rows. When the record belongs to a different
    // hardware address, that answer is not the device's, so nothing is logged and the row stays
    // black.
    const QStringList inUse = log->lines().filter("BOOTP address in use:");
    QCOMPARE(inUse, seen ? QStringList{R"(BOOTP address in use: "02:00:00:00:01:01 198.18.0.77")"}
                         : QStringList());
    QCOMPARE(statusCell(0)->text(), "Set IP:" + address);
    QCOMPARE(statusCell(0)->foreground(),
             QBrush(seen ? Qt::darkGreen : Qt::black, Qt::SolidPattern));
    const QString notSeen =
        "BOOTP没有确认：10秒内未见设备使用此地址。设备再次请求时会再次得到此地址。";
    QCOMPARE(shownToolTip(statusCell(0)->toolTip()),
             seen ? QString("设备 02:00:00:00:01:01 已在网络上使用 198.18.0.77") : notSeen);
    // The last part needs a device that was seen in use and has a plain history, so it runs for
    // the first row alone.
    if (!seen || atOnce)
        return;

    // The device starts over, without the address, and asks again: the
    // system's answer from before it is no sign that it took the new reply.
    QVERIFY(lab::changeClientAddress("del", taken));
    log->clear();
    QVERIFY(client1->send(bootpRequest(device, xid2)));
    // The new request is answered again and takes the green away, since the earlier sighting says
    // nothing about this reply.
    QTRY_COMPARE_WITH_TIMEOUT(statusCell(0)->foreground(), QBrush(Qt::black, Qt::SolidPattern),
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(!engine->watchingForUse(), 30000);
    // The log was cleared before the request, so a line here could only come from taking the old
    // neighbour entry for a new sighting.
    QCOMPARE(log->lines().filter("BOOTP address in use:"), QStringList());
    QCOMPARE(statusCell(0)->foreground(), QBrush(Qt::black, Qt::SolidPattern));
    QCOMPARE(shownToolTip(statusCell(0)->toolTip()), notSeen);
}

QTEST_MAIN(DhcpLabTest)
#include "tst_lab_dhcp.moc"
