// What the engine decides about a device, tried on made-up rows, messages
// and neighbour tables: what is sent back and what the row becomes for each
// kind of client message, a press of set-address, where the address may go,
// the check of an address on the link and the watch of a BOOTP device. No
// socket, no window, no root.

#include "logcapture.h"

#include "dhcp/dhcpmessage.h"
#include "server/decisions.h"

#include <QTest>

// Test columns of these two types need them known to Qt's meta-type system.
Q_DECLARE_METATYPE(Device)
Q_DECLARE_METATYPE(Neighbours)

namespace {

// The device under test. `holder` below is some other machine, so an answer from one or the other
// tells own use from a conflict.
const QByteArray mac = QByteArray::fromHex("02000000AA01");
const QString macLine = R"("02:00:00:00:AA:01")";
const QByteArray holder = QByteArray::fromHex("020000000301");
// Rows start with xid1, a repeated DISCOVER brings xid2, and REQUEST, DECLINE and RELEASE bring
// xid3. A reply or row that took its xid from the wrong place therefore shows.
const QByteArray xid1 = QByteArray::fromHex("11111111");
const QByteArray xid2 = QByteArray::fromHex("22222222");
const QByteArray xid3 = QByteArray::fromHex("33333333");
// `assigned` is what a row's record holds; `checked` is the address an operator has just asked for
// and that may still be looked for on the link.
const QHostAddress assigned("198.18.0.50");
const QHostAddress checked("198.18.0.60");
const QHostAddress netmask("255.255.255.0");
const ServerLink lab0{QHostAddress("198.18.0.1"), "lab0", 5};
// A moment on the engine's clock, which counts nanoseconds, at `ms` milliseconds.
constexpr qint64 at(double ms)
{
    // Takes a double so that a test can begin within a millisecond: at(0.5) is 500000.
    return qint64(ms * 1e6);
}

// One option as it stands in a message: code, length, value. With a single length byte the value
// can be at most 255 bytes long. option(53, "\x01") gives 35 01 01 in hexadecimal.
QByteArray option(int code, const QByteArray &value)
{
    // The inner parentheses matter: two chars added first would be summed as integers instead of
    // being joined as bytes.
    return char(code) + (char(value.size()) + value);
}

QByteArray address(const QHostAddress &ip)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i)
        bytes[i] = char(ip.toIPv4Address() >> (24 - 8 * i));
    return bytes;
}

// A BOOTREQUEST from the device with `xid`, from its Ethernet address, with
// the cookie, option 53 of `type` first, then `options`, then END; type 0:
// none of them, a BOOTP request.
QByteArray message(int type, const QByteArray &xid, const QByteArray &options = {})
{
    QByteArray datagram(dhcp::cookieOffset, '\0');
    datagram[0] = 1; // op BOOTREQUEST
    datagram[1] = 1; // htype Ethernet
    datagram[2] = 6; // hlen
    datagram.replace(dhcp::xidOffset, 4, xid);
    datagram.replace(dhcp::chaddrOffset, 6, mac);
    // Zeros stand where the cookie would be, so the message cannot be read as DHCP, yet it still
    // has bytes there to look at.
    if (type == 0)
        return datagram + QByteArray(64, '\0');
    // These four bytes are DHCP's magic cookie, which marks what follows as options.
    return datagram + QByteArray::fromHex("63825363") + option(53, QByteArray(1, char(type))) +
           options + char(0xFF);
}

// The identifier the server goes by when a test passes no Replies. bootAnswer() sets the machine's
// own address instead, and there this very option names another server.
const QByteArray thisServer = option(54, address(QHostAddress(dhcp::serverIdentifier)));
const QByteArray otherServer = option(54, address(QHostAddress("198.18.0.2")));

// A REQUEST naming `server` (none: empty), for `asked` in option 50 (none:
// null), from a device with `ciaddr` (null: 0.0.0.0).
QByteArray request(const QByteArray &server, const QHostAddress &asked = assigned,
                   const QHostAddress &ciaddr = {})
{
    // The defaults make the plain case: option 50 with the offered address. A null `asked` leaves
    // option 50 out altogether, as a renewing device does, rather than sending 0.0.0.0.
    QByteArray datagram =
        message(dhcp::dhcpRequest, xid3,
                (asked.isNull() ? QByteArray() : option(50, address(asked))) + server);
    if (!ciaddr.isNull())
        datagram.replace(dhcp::ciaddrOffset, 4, address(ciaddr));
    return datagram;
}

// A DECLINE names its address in option 50; an empty `server` leaves option 54 out.
QByteArray decline(const QHostAddress &ip, const QByteArray &server = thisServer)
{
    return message(dhcp::dhcpDecline, xid3, option(50, address(ip)) + server);
}

QByteArray release(const QHostAddress &ip, const QByteArray &server = thisServer)
{
    // A RELEASE names its address in ciaddr, not in option 50, so it is written into the fixed
    // part after the message is built.
    QByteArray datagram = message(dhcp::dhcpRelease, xid3, server);
    return datagram.replace(dhcp::ciaddrOffset, 4, address(ip));
}

// The rows of the tests: as a DISCOVER with xid1 left it, then given an
// address, and so on.
Device recorded()
{
    // Has no address yet, so there is nothing to offer or acknowledge.
    Device device;
    device.record.chaddr = mac;
    device.record.xid = xid1;
    return device;
}
Device assignedRow(bool bootp = false)
{
    Device device = recorded();
    device.record.ip = assigned;
    device.record.bootp = bootp;
    device.status = {RowStatus::Offered, assigned};
    // A BOOTP device sends no REQUEST to confirm an address, so its row is watched instead. The
    // watch is running, began at 0, has not asked yet (-1) and has already missed the device at
    // the address.
    if (bootp) {
        device.status.note = RowStatus::Awaited;
        device.watch = {true, 0, -1, true};
    }
    return device;
}
Device acknowledgedRow()
{
    Device device = assignedRow();
    device.status = {RowStatus::Acknowledged, assigned};
    return device;
}
Device refusedRow()
{
    Device device = assignedRow();
    // The flag and the status go together here: while `refused` is set, the tests expect client
    // messages to leave the refusal's status in place. The record still holds the address from
    // before.
    device.refused = true;
    device.status = {RowStatus::BadAddressText};
    return device;
}
Device checkingRow()
{
    Device device = assignedRow();
    device.check = {true, checked, netmask, 0};
    device.status = {RowStatus::Checking, checked};
    return device;
}
Device declinedRow()
{
    // The address has moved from the record to `declined`, which is what lets a later press
    // recognise it.
    Device device = recorded();
    device.declined = assigned;
    device.status = {RowStatus::Declined, assigned, mac};
    return device;
}

QByteArray offer(const QByteArray &xid, const QHostAddress &ip = assigned)
{
    // Expected replies are built with dhcp::reply, so a comparison tests which reply was chosen
    // and with which values, not the layout of its bytes.
    return dhcp::reply(dhcp::dhcpOffer, xid, mac, ip, netmask);
}

QByteArray ack(const QByteArray &xid)
{
    return dhcp::reply(dhcp::dhcpAck, xid, mac, assigned, netmask);
}

Neighbours answering(const QHostAddress &ip, const QByteArray &hardwareAddress,
                     Neighbour::State state = Neighbour::Reachable)
{
    // One entry, keyed by the address as a host-order number, which is how the decisions look it
    // up.
    return {{ip.toIPv4Address(), {state, hardwareAddress}}};
}

} // namespace

// Each rule has a _data slot that fills a table and a slot that runs once per row. The rules are
// called with a row and return a changed copy or a verdict, so a case needs nothing but its inputs
// and the captured log.
class RulesTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void answer_data();
    void answer();
    void newDevice_data();
    void newDevice();
    void press_data();
    void press();
    void start_data();
    void start();
    void offered_data();
    void offered();
    void notSent();
    void exchangeEnded_data();
    void exchangeEnded();
    void checkVerdict_data();
    void checkVerdict();
    void watchUse_data();
    void watchUse();
    void answeredElsewhere_data();
    void answeredElsewhere();
    void bootFile_data();
    void bootFile();
    void bootAnswer();

private:
    std::unique_ptr<LogCapture> log;
};

// Qt Test calls this before each row of a table as well, so log lines compared in one case cannot
// come from the case before.
void RulesTest::init()
{
    log = std::make_unique<LogCapture>();
}

// The old capture goes before init() makes the next. Without this the assignment in init() would
// construct the new one while the old still lived.
void RulesTest::cleanup()
{
    log.reset();
}

void RulesTest::answer_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QByteArray>("reply"); // empty: none
    // The follow-up is carried as an int, so that the enum needs no meta-type declaration of its
    // own.
    QTest::addColumn<int>("then");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<Device>("expected");

    using Answer = decide::Answer;
    // Null: request() leaves option 50 out for it, whereas decline() writes it as 0.0.0.0.
    const QHostAddress none;
    const QString offeredAgain = R"(offer again: "198.18.0.50")";
    // Takes the row by value and returns the changed copy, so an expected row can be stated as its
    // starting row plus the difference.
    const auto with = [](Device device, auto change) {
        change(device);
        return device;
    };
    const auto newXid = [](Device &d) { d.record.xid = xid2; };

    // The xid is kept although nothing is sent, because an offer made later, once the operator has
    // set an address, must carry the device's latest xid.
    QTest::newRow("DISCOVER again, no address set: the new xid kept, no answer")
        << recorded() << message(dhcp::dhcpDiscover, xid2) << QByteArray() << int(Answer::Nothing)
        << QStringList() << with(recorded(), newXid);
    QTest::newRow("DISCOVER again, address set: offered again with the new xid")
        << assignedRow() << message(dhcp::dhcpDiscover, xid2) << offer(xid2) << int(Answer::Offered)
        << QStringList{offeredAgain} << with(assignedRow(), newXid);
    QTest::newRow("DISCOVER again after the ACK: offered again")
        << acknowledgedRow() << message(dhcp::dhcpDiscover, xid2) << offer(xid2)
        << int(Answer::Offered) << QStringList{offeredAgain} << with(acknowledgedRow(), newXid);
    // The offer does go out, but the follow-up is Nothing, unlike the row above: Offered would
    // have the refusal replaced by the offer's status.
    QTest::newRow("DISCOVER after a refusal: offered, the refusal stays")
        << refusedRow() << message(dhcp::dhcpDiscover, xid2) << offer(xid2) << int(Answer::Nothing)
        << QStringList{offeredAgain} << with(refusedRow(), newXid);
    QTest::newRow("DISCOVER while another address is checked: not answered")
        << checkingRow() << message(dhcp::dhcpDiscover, xid2) << QByteArray()
        << int(Answer::Nothing) << QStringList() << with(checkingRow(), newXid);
    // Sent with xid1, which the row has already, so the name is the one thing that changes.
    QTest::newRow("DISCOVER with a host name: the row says it")
        << recorded() << message(dhcp::dhcpDiscover, xid1, option(12, "cam-07")) << QByteArray()
        << int(Answer::Nothing) << QStringList() << with(recorded(), [](Device &d) {
               d.record.description = "主机名：cam-07";
               d.record.hostName = "cam-07";
           });
    // The declined address and the row's address are the same. A DISCOVER then gets no offer,
    // while a REQUEST for that address, further down, is acknowledged.
    const auto declinedOfferedAgain = [](Device &d) { d.declined = d.record.ip; };
    QTest::newRow("DISCOVER after the declined address was offered again: not offered unasked")
        << with(assignedRow(), declinedOfferedAgain) << message(dhcp::dhcpDiscover, xid2)
        << QByteArray() << int(Answer::Nothing) << QStringList()
        << with(with(assignedRow(), declinedOfferedAgain), newXid);
    QTest::newRow("BOOTP request, address set: a BOOTREPLY with its xid")
        << assignedRow(true) << message(0, xid2) << dhcp::bootpReplyTo(xid2, mac, assigned, netmask)
        << int(Answer::Offered) << QStringList{R"(BOOTP reply again: "198.18.0.50")"}
        << with(assignedRow(true), newXid);
    // A DHCP message moves a BOOTP row over to DHCP. The watch stops with it, since the device's
    // REQUEST will now tell whether it took the address.
    const auto byDhcp = [](Device &d) {
        d.record.xid = xid2;
        d.record.bootp = false;
        d.watch.running = false;
    };
    QTest::newRow("DISCOVER from a BOOTP device: offered by DHCP from then on, not watched")
        << assignedRow(true) << message(dhcp::dhcpDiscover, xid2) << offer(xid2)
        << int(Answer::Offered) << QStringList{offeredAgain} << with(assignedRow(true), byDhcp);
    const auto refusal = [](Device &d) {
        d.refused = true;
        d.status = {RowStatus::BadAddressText};
    };
    // The refusal holds back the status but not the change of protocol: `bootp` and the watch are
    // cleared as in the row above.
    QTest::newRow("DISCOVER from a refused BOOTP device: the watch ends all the same")
        << with(assignedRow(true), refusal) << message(dhcp::dhcpDiscover, xid2) << offer(xid2)
        << int(Answer::Nothing) << QStringList{offeredAgain}
        << with(with(assignedRow(true), refusal), byDhcp);

    // The ACK carries xid3 while the row keeps xid1, so a REQUEST does not overwrite the recorded
    // xid. The status stays Offered too: the change is announced by the follow-up, Acknowledged,
    // and not made in the returned row.
    QTest::newRow("REQUEST naming this server: ACK with the request's xid")
        << assignedRow() << request(thisServer) << ack(xid3) << int(Answer::Acknowledged)
        << QStringList() << assignedRow();
    QTest::newRow("REQUEST for the declined address the operator offered again: ACK")
        << with(assignedRow(), declinedOfferedAgain) << request(thisServer) << ack(xid3)
        << int(Answer::Acknowledged) << QStringList() << with(assignedRow(), declinedOfferedAgain);
    // Without option 54 the requested address decides: it equals the row's, so the answer is an
    // ACK. The NAK rows below differ in that address.
    QTest::newRow("REQUEST naming no server, as a device that reboots: ACK")
        << assignedRow() << request({}) << ack(xid3) << int(Answer::Acknowledged) << QStringList()
        << assignedRow();
    const QHostAddress elsewhere("198.18.0.158"), otherNetwork("10.99.99.99");
    // Neither option 50 nor 54 is there, so the address has to be taken from ciaddr.
    QTest::newRow("REQUEST naming no server for the row's address as ciaddr, renewing: ACK")
        << acknowledgedRow() << request({}, none, assigned) << ack(xid3)
        << int(Answer::Acknowledged) << QStringList() << acknowledgedRow();
    const auto askedOther = [&](RowStatus::Kind kind, const QHostAddress &asked,
                                const QHostAddress &server = {}) {
        return with(acknowledgedRow(), [=](Device &d) { d.status = {kind, asked, mac, server}; });
    };
    const QByteArray nak = dhcp::nak(xid3, mac);
    QTest::newRow("REQUEST for an address of another network, rebooting: NAK")
        << acknowledgedRow() << request({}, otherNetwork) << nak << int(Answer::Nothing)
        << QStringList{R"(request for another address, refused: "02:00:00:00:AA:01 10.99.99.99")"}
        << askedOther(RowStatus::AskedOther, otherNetwork);
    QTest::newRow("REQUEST with another ciaddr, renewing: NAK")
        << acknowledgedRow() << request({}, none, otherNetwork) << nak << int(Answer::Nothing)
        << QStringList{R"(request for another address, refused: "02:00:00:00:AA:01 10.99.99.99")"}
        << askedOther(RowStatus::AskedOther, otherNetwork);
    QTest::newRow("REQUEST naming this server for an address it did not offer: NAK")
        << acknowledgedRow() << request(thisServer, elsewhere) << nak << int(Answer::Nothing)
        << QStringList{"request in this server's name for another address, refused: "
                       R"("02:00:00:00:AA:01 198.18.0.158")"}
        << askedOther(RowStatus::AskedInOurName, elsewhere, QHostAddress(dhcp::serverIdentifier));
    // The same request as above, but `offeredBefore` lists 198.18.0.158. The device is answering
    // an older offer, so it still gets a NAK, under the plain status AskedOther.
    QTest::newRow("REQUEST naming this server for its earlier offer, since changed: NAK, "
                  "no other server blamed")
        << with(acknowledgedRow(),
                [&](Device &d) {
                    d.offeredBefore = {elsewhere, assigned};
                })
        << request(thisServer, elsewhere) << nak << int(Answer::Nothing)
        << QStringList{"request for another address, refused: "
                       R"("02:00:00:00:AA:01 198.18.0.158")"}
        << askedOther(RowStatus::AskedOther, elsewhere, QHostAddress(dhcp::serverIdentifier));
    // Refused to the device and written to the log as usual, yet the expected row is unchanged,
    // because the operator has still to see the refused text.
    QTest::newRow("REQUEST for another address after a refusal: NAK, the refusal stays")
        << refusedRow() << request({}, otherNetwork) << nak << int(Answer::Nothing)
        << QStringList{R"(request for another address, refused: "02:00:00:00:AA:01 10.99.99.99")"}
        << refusedRow();
    QTest::newRow("REQUEST naming another server: not answered, the row says where")
        << assignedRow() << request(otherServer, elsewhere) << QByteArray() << int(Answer::Nothing)
        << QStringList{R"(request for another server, not answered: "02:00:00:00:AA:01 198.18.0.2")"}
        << with(assignedRow(), [](Device &d) {
               d.status = {RowStatus::ChoseOtherServer, QHostAddress("198.18.0.158"), mac,
                           QHostAddress("198.18.0.2")};
           });
    // It asks for an address this server never set, and still no NAK goes out: with none set there
    // is nothing to compare with, and another server may be the one to answer.
    QTest::newRow("REQUEST before an address is set: not answered, whatever it asks for")
        << recorded() << request(thisServer, elsewhere) << QByteArray() << int(Answer::Nothing)
        << QStringList{"no address set, request not answered: " + macLine} << recorded();
    // The request is for the record's own address and names this server, so it would earn an ACK
    // if the running check did not hold it back.
    QTest::newRow("REQUEST while another address is checked: not answered")
        << checkingRow() << request(thisServer) << QByteArray() << int(Answer::Nothing)
        << QStringList{"address being checked, request not answered: " + macLine} << checkingRow();
    // The device is served as usual. The follow-up is Nothing, where an unrefused row gives
    // Acknowledged, so the refusal stays in view.
    QTest::newRow("REQUEST after a refusal: acknowledged, the refusal stays")
        << refusedRow() << request(thisServer) << ack(xid3) << int(Answer::Nothing) << QStringList()
        << refusedRow();
    QTest::newRow("REQUEST from a BOOTP device: acknowledged, by DHCP from then on")
        << assignedRow(true) << request(thisServer) << ack(xid3) << int(Answer::Acknowledged)
        << QStringList() << with(assignedRow(true), [](Device &d) {
               d.record.bootp = false;
               d.watch.running = false;
           });

    const QString declined = R"(address declined: "02:00:00:00:AA:01 198.18.0.50")";
    // The address moves from the record to `declined`. With the record's address null, the next
    // DISCOVER finds nothing to offer, until the operator sets another.
    const auto forgotten = [](Device &d) {
        d.declined = assigned;
        d.record.ip = QHostAddress();
        d.status = {RowStatus::Declined, assigned, mac};
    };
    QTest::newRow("DECLINE of the offered address: forgotten, not offered again")
        << assignedRow() << decline(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{declined} << with(assignedRow(), forgotten);
    QTest::newRow("DECLINE after the ACK")
        << acknowledgedRow() << decline(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{declined} << with(acknowledgedRow(), forgotten);
    // A missing server option is let through, while the other server's identifier, two rows down,
    // makes the message none of this server's business.
    QTest::newRow("DECLINE naming no server")
        << assignedRow() << decline(assigned, {}) << QByteArray() << int(Answer::Nothing)
        << QStringList{declined} << with(assignedRow(), forgotten);
    QTest::newRow("DECLINE of another address")
        << assignedRow() << decline(QHostAddress("198.18.0.51")) << QByteArray()
        << int(Answer::Nothing) << QStringList() << assignedRow();
    QTest::newRow("DECLINE to another server")
        << assignedRow() << decline(assigned, otherServer) << QByteArray() << int(Answer::Nothing)
        << QStringList() << assignedRow();
    QTest::newRow("DECLINE naming no address")
        << assignedRow() << message(dhcp::dhcpDecline, xid3) << QByteArray() << int(Answer::Nothing)
        << QStringList() << assignedRow();
    // `forgotten` does not touch the watch, so its end is stated here: there is no address left to
    // look for.
    QTest::newRow("DECLINE from a BOOTP device while it is watched: the watch ends")
        << assignedRow(true) << decline(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{declined} << with(assignedRow(true), [&](Device &d) {
               forgotten(d);
               d.watch.running = false;
           });
    QTest::newRow("DECLINE before an address is set")
        << recorded() << decline(none) << QByteArray() << int(Answer::Nothing) << QStringList()
        << recorded();

    const QString released = R"(address released: "02:00:00:00:AA:01 198.18.0.50")";
    // Unlike a DECLINE, this leaves the record's address in place, so the device gets the same one
    // when it comes back.
    QTest::newRow("RELEASE after the ACK: the address kept, the row says so")
        << acknowledgedRow() << release(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{released} << with(acknowledgedRow(), [](Device &d) {
               d.status = {RowStatus::Released, assigned};
           });
    QTest::newRow("RELEASE of another address")
        << acknowledgedRow() << release(QHostAddress("198.18.0.51")) << QByteArray()
        << int(Answer::Nothing) << QStringList() << acknowledgedRow();
    QTest::newRow("RELEASE to another server")
        << acknowledgedRow() << release(assigned, otherServer) << QByteArray()
        << int(Answer::Nothing) << QStringList() << acknowledgedRow();
    QTest::newRow("RELEASE after a refusal: the refusal stays")
        << refusedRow() << release(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{released} << refusedRow();
    QTest::newRow("RELEASE while another address is checked: the check stays in view")
        << checkingRow() << release(assigned) << QByteArray() << int(Answer::Nothing)
        << QStringList{released} << checkingRow();
    // 8 is the DHCP message type INFORM. It gets no reply, no log line and no change of the row.
    QTest::newRow("INFORM") << acknowledgedRow() << message(8, xid3) << QByteArray()
                            << int(Answer::Nothing) << QStringList() << acknowledgedRow();
}

void RulesTest::answer()
{
    QFETCH(Device, device);
    QFETCH(QByteArray, datagram);
    QFETCH(QByteArray, reply);
    QFETCH(int, then);
    QFETCH(QStringList, lines);
    QFETCH(Device, expected);

    // The datagram goes through the real reader, so a case covers the reading of the fields as
    // well as the decision.
    const decide::Answer answer = decide::answer(dhcp::readClientMessage(datagram), device);
    QCOMPARE(answer.reply, reply);
    QCOMPARE(int(answer.then), then);
    // The whole list is compared, so an additional line fails a case just as a missing one does.
    QCOMPARE(log->lines(), lines);
    // The fields compared from here on are what `expected` vouches for. status.note is not among
    // them, which is why rows whose watch has ended may still carry the note Awaited.
    const Device &row = answer.device;
    QCOMPARE(row.record.chaddr, expected.record.chaddr);
    QCOMPARE(row.record.xid, expected.record.xid);
    QCOMPARE(row.record.ip, expected.record.ip);
    QCOMPARE(row.record.bootp, expected.record.bootp);
    QCOMPARE(row.record.description, expected.record.description);
    QCOMPARE(row.record.hostName, expected.record.hostName);
    QCOMPARE(row.declined, expected.declined);
    QCOMPARE(row.refused, expected.refused);
    QCOMPARE(row.check.running, expected.check.running);
    QCOMPARE(row.watch.running, expected.watch.running);
    QCOMPARE(int(row.status.kind), int(expected.status.kind));
    QCOMPARE(row.status.address, expected.status.address);
    QCOMPARE(row.status.server, expected.status.server);
}

void RulesTest::newDevice_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("recorded");
    QTest::addColumn<bool>("made");
    QTest::addColumn<bool>("bootp");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QStringList>("lines");

    // A raw string, so the backslashes are part of the logged text: here the address is written as
    // escaped bytes, not with colons as in macLine.
    const QString recordedLine = R"(MAC ADDRESS: "\x02\x00\x00\x00\xAA\x01")";
    QTest::newRow("DISCOVER, the first")
        << message(dhcp::dhcpDiscover, xid1) << 0 << true << false << QString()
        << QStringList{"current list size: 0", recordedLine};
    // The count is the number of rows before this one: with 9 the device becomes the tenth and is
    // still taken in.
    QTest::newRow("DISCOVER with a vendor class, the tenth")
        << message(dhcp::dhcpDiscover, xid1, option(60, "udhcp 1.35.0")) << 9 << true << false
        << "厂商类别：udhcp 1.35.0" << QStringList{"current list size: 9", recordedLine};
    QTest::newRow("BOOTP request")
        << message(0, xid1) << 2 << true << true << QString()
        << QStringList{"current list size: 2", recordedLine, "BOOTP client"};
    // At 10 the table is full: no device is made, and a single line takes the place of the size
    // and address lines.
    QTest::newRow("the table full") << message(dhcp::dhcpDiscover, xid1) << 10 << false << false
                                    << QString() << QStringList{"no list space"};
}

void RulesTest::newDevice()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, recorded);
    QFETCH(bool, made);
    QFETCH(bool, bootp);
    QFETCH(QString, description);
    QFETCH(QStringList, lines);

    const std::optional<Device> device =
        decide::newDevice(dhcp::readClientMessage(datagram), recorded);
    // Compared before the early return, so that the full table's line is checked too.
    QCOMPARE(log->lines(), lines);
    QCOMPARE(device.has_value(), made);
    if (!device)
        return;
    QCOMPARE(device->record.chaddr, mac);
    QCOMPARE(device->record.xid, xid1);
    // The operator has chosen no address yet, though the netmask below is already filled in with
    // 255.255.255.0.
    QVERIFY(!device->addressChosen());
    QCOMPARE(device->record.netmask, netmask);
    QCOMPARE(device->record.bootp, bootp);
    QCOMPARE(device->record.description, description);
    QCOMPARE(int(device->status.kind), int(RowStatus::Blank));
}

void RulesTest::press_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<QString>("ipText");
    QTest::addColumn<QString>("maskText");
    // Empty means that press() hands back no setting, so nothing would be checked or offered.
    QTest::addColumn<QString>("ip");   // set; empty: nothing
    QTest::addColumn<QString>("mask"); // as set
    QTest::addColumn<int>("status");   // of the row after it
    QTest::addColumn<QStringList>("lines");

    const auto right = [](const QString &typed, const QString &stored) {
        return QStringList{QString("ip is right: \"%1\"").arg(typed),
                           QString("ip host address: \"%1\"").arg(stored)};
    };
    const QString mask = "255.255.255.0";
    const int blank = RowStatus::Blank, badIp = RowStatus::BadAddressText,
              badMask = RowStatus::BadNetmaskText, checking = RowStatus::Checking,
              declined = RowStatus::Declined;
    QTest::newRow("typed with dots") << recorded() << "198.18.0.50" << mask << "198.18.0.50" << mask
                                     << blank << right("198.18.0.50", "198.18.0.50");
    // The groups are decimal in spite of the leading zeros. Read as octal, 010 would be 8 and 008
    // no number at all.
    QTest::newRow("three digits a group, 08 is eight")
        << recorded() << "192.168.008.010" << mask << "192.168.8.10" << mask << blank
        << right("192.168.008.010", "192.168.8.10");
    QTest::newRow("mask group 00 is 0")
        << recorded() << "198.18.0.50"
        << "255.255.255.00"
        << "198.18.0.50" << mask << blank << right("198.18.0.50", "198.18.0.50");
    QTest::newRow("nothing typed") << recorded() << "..." << mask << QString() << QString() << badIp
                                   << QStringList{"ip is not right"};
    // Well formed as an address, but not one that a device could be given.
    QTest::newRow("0.0.0.0") << recorded() << "0.0.0.0" << mask << QString() << QString() << badIp
                             << QStringList{"ip is not right"};
    // The ones of a netmask must be contiguous, and here a zero group lies between two full ones.
    // The log line is the one for a bad address; the status tells the two apart.
    QTest::newRow("mask with a gap")
        << recorded() << "198.18.0.50"
        << "255.0.255.0" << QString() << QString() << badMask << QStringList{"ip is not right"};
    // The address is judged first, so the mask's fault comes up after the address is put right.
    QTest::newRow("both wrong: the address is named")
        << recorded() << "..."
        << "255.0.255.0" << QString() << QString() << badIp << QStringList{"ip is not right"};
    // The address equals the one in `check`, so no new setting is returned and the running check
    // is left to finish. Pressing twice thus leads to one offer, though the text is logged as
    // right both times.
    QTest::newRow("the address being checked, pressed again: one offer")
        << checkingRow() << "198.18.0.60" << mask << QString() << QString() << checking
        << right("198.18.0.60", "198.18.0.60");
    // A setting is returned, but the status is still that of the old check: press() judges the
    // text, and start() deals with the row for the new address.
    QTest::newRow("another address while one is checked")
        << checkingRow() << "198.18.0.61" << mask << "198.18.0.61" << mask << checking
        << right("198.18.0.61", "198.18.0.61");
    // The text is right and logged as such; it is the match with `declined` that stops it. The row
    // keeps the Declined status.
    QTest::newRow("the address the device declined")
        << declinedRow() << "198.18.0.50" << mask << QString() << QString() << declined
        << right("198.18.0.50", "198.18.0.50") +
               QStringList{R"(declined before, not offered: "198.18.0.50")"};
    QTest::newRow("another address after a decline")
        << declinedRow() << "198.18.0.51" << mask << "198.18.0.51" << mask << declined
        << right("198.18.0.51", "198.18.0.51");
}

void RulesTest::press()
{
    QFETCH(Device, device);
    QFETCH(QString, ipText);
    QFETCH(QString, maskText);
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    const decide::Press press = decide::press(device, ipText, maskText);
    QCOMPARE(log->lines(), lines);
    // The setting is optional and has to be tested before it is read below.
    QCOMPARE(press.setting.has_value(), !ip.isEmpty());
    if (press.setting) {
        QCOMPARE(press.setting->ip, QHostAddress(ip));
        QCOMPARE(press.setting->netmask, QHostAddress(mask));
    }
    QCOMPARE(int(press.device.status.kind), status);
    // A refused text stays in view, and stops the row's check.
    const bool refused = status == RowStatus::BadAddressText || status == RowStatus::BadNetmaskText;
    QCOMPARE(press.device.refused, refused);
    // An accepted text leaves a running check alone at this point, even when it names another
    // address.
    QCOMPARE(press.device.check.running, device.check.running && !refused);
    // The record keeps what an earlier press stored.
    QCOMPARE(press.device.record.ip, device.record.ip);
}

void RulesTest::start_data()
{
    QTest::addColumn<Device>("device");
    // Where the address lies relative to the link: outside its subnets, inside them, or the
    // machine's own.
    QTest::addColumn<int>("placement");
    QTest::addColumn<bool>("away");
    QTest::addColumn<int>("next");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");

    using Start = decide::Start;
    const int off = int(Placement::OffLink), on = int(Placement::OnLink),
              own = int(Placement::OwnAddress);
    Device before = refusedRow();
    before.declined = QHostAddress("198.18.0.49");
    before.watch.running = true;
    // No neighbour lookup can find a holder outside the link's subnets, so there is nothing to
    // wait for.
    QTest::newRow("off the link's subnets: offered at once")
        << recorded() << off << false << int(Start::Offer) << int(RowStatus::Blank)
        << QStringList();
    // The status is still Blank and, as start() checks below, no check is running: the result says
    // what to do next and does not begin it.
    QTest::newRow("in its subnets: looked for first")
        << recorded() << on << false << int(Start::Check) << int(RowStatus::Blank) << QStringList();
    QTest::newRow("this machine's: refused")
        << recorded() << own << false << int(Start::Refused) << int(RowStatus::OwnAddress)
        << QStringList{R"(address of this machine: "198.18.0.60")"};
    // Placed off the link on purpose: with the link there, this address would be offered at once,
    // so the absence of the link must be looked at first.
    QTest::newRow("the link away: refused, wherever it lies")
        << recorded() << off << true << int(Start::Refused) << int(RowStatus::LinkAway)
        << QStringList{"link away, not offered: " + macLine};
    // The refused flag is cleared, but the status still reads BadAddressText. It is the outcome of
    // the offer that writes a new one; see offered().
    QTest::newRow("a refusal, a decline and a watch before: forgotten")
        << before << off << false << int(Start::Offer) << int(RowStatus::BadAddressText)
        << QStringList();
}

void RulesTest::start()
{
    QFETCH(Device, device);
    QFETCH(int, placement);
    QFETCH(bool, away);
    QFETCH(int, next);
    QFETCH(int, status);
    QFETCH(QStringList, lines);

    // A default Problem stands for a link that is there; one with a message says why it is not.
    const Problem why = away ? Problem{"网卡未连接：lab0", "网卡恢复后自动继续监听"} : Problem{};
    const decide::Start start =
        decide::start(device, {checked, netmask}, Placement(placement), lab0, why);
    QCOMPARE(int(start.next), next);
    QCOMPARE(log->lines(), lines);
    const Device &row = start.device;
    QCOMPARE(int(row.status.kind), status);
    // The flag is set for a refusal and cleared otherwise, so the old refusal of `before` does not
    // outlive a press that succeeds.
    QCOMPARE(row.refused, next == decide::Start::Refused);
    QVERIFY(row.declined.isNull());
    QVERIFY(!row.watch.running);
    QVERIFY(!row.check.running);
    if (status == RowStatus::OwnAddress) {
        QCOMPARE(row.status.address, checked);
        // For the machine's own address, `words` names the interface; for a link that is away, it
        // repeats the problem's message.
        QCOMPARE(row.status.words, QString("lab0"));
    }
    if (status == RowStatus::LinkAway)
        QCOMPARE(row.status.words, why.message);
}

void RulesTest::offered_data()
{
    QTest::addColumn<bool>("bootp");
    QTest::addColumn<Neighbours>("neighbours");
    QTest::addColumn<bool>("watched");
    QTest::addColumn<bool>("missed");
    QTest::addColumn<int>("note");

    QTest::newRow("a DHCP device: acknowledged later, not watched")
        << false << Neighbours() << false << false << int(RowStatus::NoNote);
    // Not found at the address when the reply goes out, so `missed` starts as true, and a later
    // answer from the device counts as new.
    QTest::newRow("a BOOTP device not at its address yet: watched")
        << true << Neighbours() << true << true << int(RowStatus::Awaited);
    // The entry may date from an earlier use of the address, so it proves nothing about this
    // reply. `missed` starts as false, and the device has to be absent once before an answer
    // counts.
    QTest::newRow("a BOOTP device the system knows there: that answer is from before")
        << true << answering(assigned, mac) << true << false << int(RowStatus::Awaited);
}

void RulesTest::offered()
{
    QFETCH(bool, bootp);
    QFETCH(Neighbours, neighbours);
    QFETCH(bool, watched);
    QFETCH(bool, missed);
    QFETCH(int, note);

    Device device = recorded();
    device.record.ip = assigned;
    device.record.bootp = bootp;
    // The text is the detail of some trouble along the way. The row is Offered all the same and
    // keeps it in `words`.
    const Device row = decide::offered(device, "socket: Too many open files", neighbours, at(1234));
    QCOMPARE(int(row.status.kind), int(RowStatus::Offered));
    QCOMPARE(row.status.address, assigned);
    QCOMPARE(row.status.words, QString("socket: Too many open files"));
    QCOMPARE(row.offeredAt, at(1234));
    // A request for it later, after the operator set another, came from here.
    QCOMPARE(row.offeredBefore, QList{assigned});
    QCOMPARE(int(row.status.note), note);
    QCOMPARE(row.watch.running, watched);
    if (watched) {
        QCOMPARE(row.watch.missed, missed);
        QCOMPARE(row.watch.since, at(1234));
        // -1 means that nobody has been asked yet, which lets the first look of the watch ask at
        // once.
        QCOMPARE(row.watch.asked, -1);
    }
}

void RulesTest::notSent()
{
    const Problem problem{{}, "sendmsg: Network is unreachable"};
    // The message is empty here, so the text in the row has to come from the detail.
    const Device row = decide::notSent(assignedRow(), problem);
    QCOMPARE(int(row.status.kind), int(RowStatus::NotSent));
    QCOMPARE(row.status.words, problem.detail);
    // A refusal stays in view; the line is written all the same.
    QCOMPARE(int(decide::notSent(refusedRow(), problem).status.kind),
             int(RowStatus::BadAddressText));
    const QString line = R"(reply not sent: "sendmsg: Network is unreachable")";
    // One line from each of the two calls above.
    QCOMPARE(log->lines(), QStringList({line, line}));
}

void RulesTest::exchangeEnded_data()
{
    QTest::addColumn<Device>("device");
    QTest::addColumn<qint64>("now");
    QTest::addColumn<bool>("ended");

    const qint64 offer = at(1000);
    // Turns the watch off and sets the offer's time, so that status, protocol and time alone
    // decide each case.
    auto row = [&](const char *what, RowStatus::Kind kind, bool bootp, qint64 now, bool ended) {
        Device device = assignedRow(bootp);
        device.status = {kind, assigned};
        device.watch.running = false;
        device.offeredAt = offer;
        QTest::newRow(what) << device << now << ended;
    };
    row("nothing set: a device that is not known", RowStatus::Blank, false, offer, true);
    row("acknowledged", RowStatus::Acknowledged, false, offer, true);
    row("declined", RowStatus::Declined, false, offer, true);
    row("refused", RowStatus::Taken, false, offer, true);
    // One nanosecond short of the limit; together with the next row this pins the limit as
    // inclusive: at exactly offerAbandonedNs the exchange is over.
    row("offered, its request awaited", RowStatus::Offered, false,
        offer + decide::offerAbandonedNs - 1, false);
    row("offered a minute ago, and silent since", RowStatus::Offered, false,
        offer + decide::offerAbandonedNs, true);
    // Ended at the very moment of the offer, where a DHCP device would be given its minute: a
    // BOOTP device sends no REQUEST that could still come.
    row("a BOOTP device offered, its watch over", RowStatus::Offered, true, offer, true);
    // The device is still busy with this machine, so the exchange stays open until the status
    // becomes Fetched.
    row("fetching its boot file", RowStatus::Fetching, false, offer, false);
    row("fetched it", RowStatus::Fetched, false, offer, true);
    row("its address looked for", RowStatus::Checking, false, offer, false);

    // Offered, and watched for at its address.
    QTest::newRow("a BOOTP device watched for") << assignedRow(true) << offer << false;
    // The status a press left may still be a refusal while the check runs.
    Device checked = assignedRow();
    checked.status = {RowStatus::Taken, assigned};
    // Taken alone would mean ended, as in the row for it above; the running check has to outweigh
    // it.
    checked.check.running = true;
    QTest::newRow("checked again") << checked << offer << false;
}

void RulesTest::exchangeEnded()
{
    QFETCH(Device, device);
    QFETCH(qint64, now);
    QFETCH(bool, ended);

    QCOMPARE(decide::exchangeEnded(device, now), ended);
}

void RulesTest::checkVerdict_data()
{
    QTest::addColumn<Neighbours>("neighbours");
    QTest::addColumn<double>("waited"); // milliseconds
    QTest::addColumn<int>("verdict");

    using Verdict = decide::CheckVerdict;
    const int waiting = Verdict::Waiting, free = Verdict::Free, taken = Verdict::Taken;
    QTest::newRow("nobody answers, the second not up") << Neighbours() << 999.0 << waiting;
    // Guards against counting in whole milliseconds. The check begins at 5000.6 and this look
    // comes at 6000.5; cut down to 6000 and 5000, the difference would already be 1000.
    QTest::newRow("nobody answers, the second all but up") << Neighbours() << 999.9 << waiting;
    QTest::newRow("nobody answered within a second") << Neighbours() << 1000.0 << free;
    // An answer from somebody else settles the matter at once, after 10 ms, without the rest of
    // the second.
    QTest::newRow("another device answers") << answering(checked, holder) << 10.0 << taken;
    // The device may already be using the address. That is no conflict, so it is free for this
    // device without a wait.
    QTest::newRow("the device itself answers") << answering(checked, mac) << 10.0 << free;
    QTest::newRow("another address answers") << answering(assigned, holder) << 1000.0 << free;
    // Verifying means the system has an old entry and is asking again. After one second that is
    // neither a proof of a holder nor of a free address, so the wait goes on beyond the usual
    // limit.
    QTest::newRow("known from before, checked again")
        << answering(checked, holder, Neighbour::Verifying) << 1000.0 << waiting;
    // The longer wait ends too: an old entry that nobody confirmed does not block the address for
    // good.
    QTest::newRow("known from before, not confirmed in nine seconds")
        << answering(checked, holder, Neighbour::Verifying) << 9000.0 << free;
    QTest::newRow("the device itself, known from before")
        << answering(checked, mac, Neighbour::Verifying) << 10.0 << free;
}

void RulesTest::checkVerdict()
{
    QFETCH(Neighbours, neighbours);
    QFETCH(double, waited);
    QFETCH(int, verdict);

    // Begun within a millisecond, which the wait counts from.
    Device device = checkingRow();
    device.check.since = at(5000.6);
    const decide::CheckVerdict found =
        decide::checkVerdict(device, neighbours, at(5000.6 + waited));
    QCOMPARE(int(found.kind), verdict);
    // The holder is filled in for Taken and empty for the other verdicts.
    QCOMPARE(found.holder, verdict == decide::CheckVerdict::Taken ? holder : QByteArray());
}

void RulesTest::watchUse_data()
{
    QTest::addColumn<Neighbours>("neighbours");
    QTest::addColumn<bool>("missed");    // before the look
    QTest::addColumn<int>("sinceReply"); // ms
    QTest::addColumn<int>("sinceAsked"); // ms; -1: not asked yet
    QTest::addColumn<bool>("away");
    QTest::addColumn<bool>("watching"); // after it
    QTest::addColumn<bool>("ask");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("note");

    // A row of the table gives the state before one look and what is expected after it.
    const int offered = RowStatus::Offered, seen = RowStatus::SeenInUse;
    const int awaited = RowStatus::Awaited, notSeen = RowStatus::NotSeen, none = RowStatus::NoNote;
    const Neighbours itself = answering(assigned, mac), another = answering(assigned, holder);
    // No time of asking is on record, so the question goes out at once, 50 ms after the reply.
    QTest::newRow("not there yet: asked for")
        << Neighbours() << false << 50 << -1 << false << true << true << offered << awaited;
    // With the next row this brackets the pause between questions: 2000 ms is long enough, 1000 ms
    // is not.
    QTest::newRow("asked two seconds ago: asked again")
        << Neighbours() << true << 4000 << 2000 << false << true << true << offered << awaited;
    QTest::newRow("asked a second ago: not yet again")
        << Neighbours() << true << 4000 << 1000 << false << true << false << offered << awaited;
    // Absent earlier and answering now with its own hardware address: it has taken the address
    // since the reply. The watch ends and the note is cleared.
    QTest::newRow("answers after it was missed: seen using it")
        << itself << true << 4000 << 1000 << false << false << false << seen << none;
    // Differs from the row above in `missed` alone. An entry that was there all along may be older
    // than the reply, so the watch goes on.
    QTest::newRow("answers, never missed since the reply: an answer from before")
        << itself << false << 4000 << 1000 << false << true << false << offered << awaited;
    // The address is answered for, but by the wrong hardware address, so it is no sign that the
    // device has it.
    QTest::newRow("another device answers for it")
        << another << true << 4000 << 1000 << false << true << false << offered << awaited;
    // The watch gives up, but the status stays Offered: that the device was not seen is a note,
    // not a failure.
    QTest::newRow("not seen in ten seconds")
        << Neighbours() << true << 10000 << 1000 << false << false << false << offered << notSeen;
    // Three seconds since the last question would be enough to ask again. With the link away
    // nothing is asked, and the watch goes on.
    QTest::newRow("the link away: nothing asked")
        << Neighbours() << true << 4000 << 3000 << true << true << false << offered << awaited;
}

void RulesTest::watchUse()
{
    QFETCH(Neighbours, neighbours);
    QFETCH(bool, missed);
    QFETCH(int, sinceReply);
    QFETCH(int, sinceAsked);
    QFETCH(bool, away);
    QFETCH(bool, watching);
    QFETCH(bool, ask);
    QFETCH(int, status);
    QFETCH(int, note);

    // Later than the longest time in the table, so that no start falls before zero; half a
    // millisecond in, as engine times need not be whole.
    const qint64 now = at(20000.5);
    Device device = assignedRow(true);
    // Turns times ago into moments: 4000 ms since the reply makes it begin at 16000.5 ms. The -1
    // for never asked is passed on as it is, not subtracted.
    device.watch = {true, now - at(sinceReply), sinceAsked < 0 ? -1 : now - at(sinceAsked), missed};
    const decide::UseLook look = decide::watchUse(device, neighbours, now, away);
    QCOMPARE(look.device.watch.running, watching);
    QCOMPARE(look.ask, ask);
    // The moment of asking is stored in the row, and the next look measures the pause from it.
    if (ask)
        QCOMPARE(look.device.watch.asked, now);
    QCOMPARE(int(look.device.status.kind), status);
    QCOMPARE(int(look.device.status.note), note);
    QCOMPARE(log->lines(),
             status == RowStatus::SeenInUse
                 ? QStringList{R"(BOOTP address in use: "02:00:00:00:AA:01 198.18.0.50")"}
                 : QStringList());
}

void RulesTest::answeredElsewhere_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("status");

    // An OFFER leaves the choice to the device, so it has a status of its own, while an ACK and a
    // BOOTREPLY both hand the address over and share one.
    QTest::newRow("an OFFER") << dhcp::dhcpOffer << int(RowStatus::OfferedElsewhere);
    QTest::newRow("an ACK") << dhcp::dhcpAck << int(RowStatus::GivenElsewhere);
    QTest::newRow("a BOOTREPLY") << dhcp::bootpReply << int(RowStatus::GivenElsewhere);
    QTest::newRow("a NAK") << dhcp::dhcpNak << int(RowStatus::RefusedElsewhere);
}

void RulesTest::answeredElsewhere()
{
    QFETCH(int, type);
    QFETCH(int, status);

    const QHostAddress server("198.18.0.2"), given("198.18.0.158");
    // Whatever the row said, a refusal too.
    const Device row = decide::answeredElsewhere(refusedRow(), server, {type, server, given, mac});
    QCOMPARE(int(row.status.kind), status);
    QCOMPARE(row.status.server, server);
    QCOMPARE(row.status.address, given);
    QCOMPARE(row.status.hardwareAddress, mac);
    // The status is replaced but the flag stays. This differs from answer(), where a refusal keeps
    // its status against what the device itself sends.
    QVERIFY(row.refused);
    QCOMPARE(log->lines(),
             QStringList{R"(another server answered: "02:00:00:00:AA:01 198.18.0.2")"});
}

void RulesTest::bootFile_data()
{
    // The number the client sends in option 93, or -1 when it sends none.
    QTest::addColumn<int>("architecture");
    QTest::addColumn<bool>("ipxe");
    QTest::addColumn<QString>("deviceFile");
    QTest::addColumn<QString>("secondStage");
    QTest::addColumn<QString>("file");

    // A second stage is set, but the client is not iPXE yet, so it gets the file that starts it.
    QTest::newRow("a PC's BIOS") << 0 << false << ""
                                 << "s.ipxe"
                                 << "bios.0";
    QTest::newRow("UEFI x86-64 (7)") << 7 << false << ""
                                     << ""
                                     << "x64.efi";
    QTest::newRow("UEFI x86-64 (9)") << 9 << false << ""
                                     << ""
                                     << "x64.efi";
    QTest::newRow("UEFI ARM 32") << 10 << false << ""
                                 << ""
                                 << "a32.efi";
    // bootFile() sets no file for this architecture. The result is empty rather than the file of a
    // neighbouring one.
    QTest::newRow("UEFI ARM 64: nothing set") << 11 << false << ""
                                              << ""
                                              << "";
    QTest::newRow("U-Boot ARM 32") << 21 << false << ""
                                   << ""
                                   << "zImage";
    QTest::newRow("U-Boot ARM 64") << 22 << false << ""
                                   << ""
                                   << "Image";
    // iPXE started from bios.0 still reports architecture 0. Choosing by architecture alone would
    // hand it bios.0 again, and it would load itself without end.
    QTest::newRow("iPXE from the BIOS file: the second stage, not itself again") << 0 << true << ""
                                                                                 << "s.ipxe"
                                                                                 << "s.ipxe";
    // With no second stage to hand on, the choice falls back to the architecture.
    QTest::newRow("iPXE with no second stage set: its architecture's") << 0 << true << ""
                                                                       << ""
                                                                       << "bios.0";
    // The client is iPXE, a second stage is set and architecture 21 has a file; the device's own
    // setting goes before all of them.
    QTest::newRow("the device's own wins") << 21 << true << "own.img"
                                           << "s.ipxe"
                                           << "own.img";
    // A configured second stage is no fallback: it goes to iPXE clients, and this is not one.
    QTest::newRow("no architecture named: none") << -1 << false << ""
                                                 << "s.ipxe"
                                                 << "";
    QTest::newRow("an architecture without a setting (HTTP, 16): none") << 16 << false << ""
                                                                        << ""
                                                                        << "";
}

void RulesTest::bootFile()
{
    QFETCH(int, architecture);
    QFETCH(bool, ipxe);
    QFETCH(QString, deviceFile);
    QFETCH(QString, secondStage);
    // Files not set here stay empty, which the row for architecture 11 relies on.
    BootSettings settings;
    settings.bios = "bios.0";
    settings.uefi64 = "x64.efi";
    settings.uefiArm32 = "a32.efi";
    settings.ubootArm32 = "zImage";
    settings.ubootArm64 = "Image";
    settings.ipxe = secondStage;
    dhcp::ClientAsks asks;
    asks.architecture = architecture;
    asks.ipxe = ipxe;
    // Compares the result with the column of that name in the current row.
    QTEST(boot::fileFor(asks, deviceFile, settings), "file");
}

void RulesTest::bootAnswer()
{
    // U-Boot's DISCOVER gave the row; its REQUEST asks for option 67.
    const QByteArray uboot = option(93, QByteArray::fromHex("0015")) + option(55, "\x01\x03\x43");
    // Option 93 holds 0x0015, which is 21, U-Boot on 32-bit ARM; option 55 asks for options 1, 3
    // and 67. The DISCOVER is answered so that the returned row remembers this for the offer
    // below, which is made without any client message at hand.
    Device device =
        decide::answer(dhcp::readClientMessage(message(dhcp::dhcpDiscover, xid2, uboot)),
                       assignedRow())
            .device;
    // `local` is the address the replies give as the server's, in place of the fixed identifier
    // that the earlier tests rely on.
    decide::Replies replies;
    replies.local = lab0.address;
    replies.boot.ubootArm32 = "zImage";
    replies.boot.servers = dhcp::ServerAddresses::ThisMachine;
    // The server option this client must send here; `thisServer` would name the fixed identifier.
    const QByteArray ours = option(54, address(lab0.address));

    // The offer pressed later carries the file for what the DISCOVER said.
    const QByteArray offer = decide::offerTo(device.record, replies);
    // Six letters and the zero that ends the name in the fixed-size file field.
    QCOMPARE(offer.mid(dhcp::fileOffset, 7), QByteArray("zImage\0", 7));
    QCOMPARE(offer.mid(20, 4), address(lab0.address)); // siaddr

    const dhcp::ClientMessage asked = dhcp::readClientMessage(
        message(dhcp::dhcpRequest, xid3, option(50, address(assigned)) + ours + uboot));
    const decide::Answer ack = decide::answer(asked, device, replies);
    QCOMPARE(ack.then, decide::Answer::Acknowledged);
    // Put together from the same settings by hand, so the ACK is compared with what the settings
    // should lead to and not with itself.
    dhcp::ReplyParts parts;
    parts.servers = dhcp::ServerAddresses::ThisMachine;
    parts.local = lab0.address;
    parts.bootFile = "zImage";
    // The expected reply depends on what this REQUEST asked for, not on what the DISCOVER had
    // said.
    parts.asks = asked.asks;
    QCOMPARE(ack.reply, dhcp::reply(dhcp::dhcpAck, xid3, mac, assigned, netmask, parts));

    // With this machine as the server, the fixed identifier is another
    // server's, and a request for its offer is not answered.
    const decide::Answer other =
        decide::answer(dhcp::readClientMessage(request(thisServer)), device, replies);
    QVERIFY(other.reply.isEmpty());
    QCOMPARE(other.device.status.kind, RowStatus::ChoseOtherServer);
}

// The rules need no event loop, so the tests run without an application object.
QTEST_APPLESS_MAIN(RulesTest)
#include "tst_rules.moc"
