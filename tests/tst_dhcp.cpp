// Reading client messages (what kind each is, the addresses they name, what
// a client says of itself), building replies, and the two hardware-address
// helpers, against wire bytes written out by hand.

#include "dhcp/dhcpmessage.h"

#include <QHostAddress>
#include <QTest>

#include <initializer_list>
#include <memory>

namespace {

// Checks the reading and building of DHCP and BOOTP messages against bytes written out by hand.
// The helpers work in layers: raw pieces, then a 236-byte fixed part followed by options or a
// vendor area, then variants such as a server's reply or options placed in the sname or file
// field. Most reading tests hand over the datagram in a buffer of its own size, to expose reads
// past its end. Most building tests take a worked example and replace bytes at known offsets, so
// they also show that the rest stays as it was.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int value : values)
        result.append(char(value));
    return result;
}

QByteArray zeros(int count)
{
    return QByteArray(count, '\0');
}

// A BOOTREQUEST from an Ethernet address up to and including the magic
// cookie, with these options.
QByteArray request(const QByteArray &options)
{
    // The fixed part is 236 bytes: 12 up to ciaddr, four addresses of 4, chaddr 16, sname 64 and
    // file 128. The cookie therefore lies at 236 to 239 and the options start at 240, which the
    // offsets in the tests rely on.
    QByteArray fixed = zeros(236);
    fixed[0] = 1; // op BOOTREQUEST
    fixed[1] = 1; // htype Ethernet
    fixed[2] = 6; // hlen
    return fixed + bytes({0x63, 0x82, 0x53, 0x63}) + options;
}

// The message with `options` written into its file field (at 108) or its
// sname field (at 44).
QByteArray withField(QByteArray message, int offset, const QByteArray &options)
{
    // Replaces as many bytes as it writes, so later offsets do not move. The options must fit the
    // field, 64 bytes for sname and 128 for file, or they run into what follows.
    return message.replace(offset, options.size(), options);
}

// A BOOTP client's request from an Ethernet address: the fixed part, then
// this vendor area.
QByteArray bootpMessage(const QByteArray &vendor)
{
    // Unlike request(), this adds no cookie: the vendor area starts right at 236 and the caller
    // decides what stands there.
    QByteArray fixed = zeros(236);
    fixed[0] = 1; // op BOOTREQUEST
    fixed[1] = 1; // htype Ethernet
    fixed[2] = 6; // hlen
    return fixed + vendor;
}

// A server's BOOTREPLY for 02:00:00:00:01:01 giving 198.18.0.158, with the
// cookie and these options.
QByteArray serverMessage(const QByteArray &options)
{
    QByteArray message = request(options);
    message[0] = 2; // op BOOTREPLY
    // The address given to the client, yiaddr, lies at 16 and the client's hardware address at 28.
    // serverReply() expects these two values from every reply it accepts.
    message.replace(16, 4, bytes({198, 18, 0, 158}));
    message.replace(28, 6, bytes({2, 0, 0, 0, 1, 1}));
    return message;
}

} // namespace

// Slots ending in _data fill the table for the slot of the same name, and the others run once. The
// two private helpers keep no state, so the tests do not depend on one another's order.
class DhcpTest : public QObject
{
    Q_OBJECT

private slots:
    void isDhcpRequest_data();
    void isDhcpRequest();
    void isDhcpRequestType_data();
    void isDhcpRequestType();
    void replyWorkedExample();
    void nak();
    void replyVariations_data();
    void replyVariations();
    void checkHaveMacAddress_data();
    void checkHaveMacAddress();
    void macAddressToString_data();
    void macAddressToString();
    void messageKind_data();
    void messageKind();
    void namedAddress_data();
    void namedAddress();
    void clientDescription_data();
    void clientDescription();
    void questionToServers();
    void serverReply_data();
    void serverReply();
    void bootpRequest_data();
    void bootpRequest();
    void bootpReply();
    void clientAsks_data();
    void clientAsks();
    void bootReply_data();
    void bootReply();
    void bootpBootReply();

private:
    // Asks with the datagram in a buffer of exactly its size, so that a read
    // past its end is caught by AddressSanitizer rather than landing on the
    // terminating zero a QByteArray keeps.
    bool isDhcpRequestExact(const QByteArray &datagram, int dataType);
    // The same exact-size reading for the whole message: its kind, its addresses and what the
    // client says of itself.
    dhcp::ClientMessage readExact(const QByteArray &datagram);
};

dhcp::ClientMessage DhcpTest::readExact(const QByteArray &datagram)
{
    // At least one byte is allocated, so the empty datagram has a buffer too; the length passed on
    // is still 0.
    const auto buffer = std::make_unique<char[]>(std::max<qsizetype>(datagram.size(), 1));
    std::copy(datagram.cbegin(), datagram.cend(), buffer.get());
    // fromRawData() does not copy, so the reader works on this very buffer. The buffer is freed on
    // return, so what the result keeps must not point into it.
    return dhcp::readClientMessage(QByteArray::fromRawData(buffer.get(), datagram.size()));
}

bool DhcpTest::isDhcpRequestExact(const QByteArray &datagram, int dataType)
{
    const auto buffer = std::make_unique<char[]>(std::max<qsizetype>(datagram.size(), 1));
    std::copy(datagram.cbegin(), datagram.cend(), buffer.get());
    // The answer is a plain bool, so nothing refers to the buffer once it is freed.
    return dhcp::isMessageOfType(QByteArray::fromRawData(buffer.get(), datagram.size()), dataType);
}

void DhcpTest::isDhcpRequest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isDiscover");
    QTest::addColumn<bool>("isRequest");
    QTest::addColumn<bool>("badCookie");

    // Option 55 with the longest value that a length byte can state, 255 bytes.
    QByteArray longOption = bytes({55, 255}) + QByteArray(255, char(1));
    // The replacement keeps the length, so the length byte stays true. A scan that did not skip
    // the value would find a DISCOVER in it; the row below expects only the REQUEST that follows
    // the option.
    longOption.replace(10, 3, bytes({53, 1, 1})); // inside the value, not an option

    QTest::newRow("240 bytes, no options") << request({}) << false << false << false;
    QTest::newRow("53,1,1 then END") << request(bytes({53, 1, 1, 255})) << true << false << false;
    QTest::newRow("two PADs, then 53,1,3")
        << request(bytes({0, 0, 53, 1, 3, 255})) << false << true << false;
    // END stops the scan, whatever bytes come after it.
    QTest::newRow("53 after END is not seen")
        << request(bytes({255, 53, 1, 1})) << false << false << false;
    // A type option counts only with a value of one byte, even if the first of its two bytes would
    // match.
    QTest::newRow("53 of length 2 does not match")
        << request(bytes({53, 2, 1, 0, 255})) << false << false << false;
    // A 53 of the wrong length does not end the scan: its two value bytes are skipped and the next
    // 53 is read.
    QTest::newRow("53 of length 2, then a 53 that matches")
        << request(bytes({53, 2, 1, 0, 53, 1, 3})) << false << true << false;
    // The length says 2 but one byte is left. The value is cut to what is there, so it counts as
    // one byte holding 1; with both bytes present, as two rows above, it does not match.
    QTest::newRow("declared length past the end, one byte left")
        << request(bytes({53, 2, 1})) << true << false << false;
    QTest::newRow("53 with no value byte left")
        << request(bytes({53, 1})) << false << false << false;
    QTest::newRow("lone code byte at the end") << request(bytes({12})) << false << false << false;
    QTest::newRow("lone 53 at the end") << request(bytes({53})) << false << false << false;
    // The question is whether some option 53 holds the type, not what the first one holds, so both
    // answers are yes.
    QTest::newRow("53,1,1 and a later 53,1,3")
        << request(bytes({53, 1, 1, 53, 1, 3, 255})) << true << true << false;
    // An option of length 0 takes two bytes, its code and its length, and the scan goes on right
    // after them.
    QTest::newRow("option of length 0 before 53")
        << request(bytes({61, 0, 53, 1, 1})) << true << false << false;
    QTest::newRow("host name, then 53")
        << request(bytes({12, 3, 'a', 'b', 'c', 53, 1, 3, 255})) << false << true << false;
    QTest::newRow("bytes inside a long option are not options")
        << request(longOption + bytes({53, 1, 3})) << false << true << false;
    QTest::newRow("DHCPRELEASE") << request(bytes({53, 1, 7, 255})) << false << false << false;

    QByteArray wrongCookie = request(bytes({53, 1, 1, 255}));
    // Byte 239 is the cookie's last one, so a check of its first three bytes alone would pass this
    // datagram.
    wrongCookie[239] = char(0x64);
    QTest::newRow("cookie 63 82 53 64") << wrongCookie << false << false << true;
    // One byte short of a whole cookie counts as a bad cookie, not as a message without options.
    QTest::newRow("239 bytes: cookie cut short") << request({}).left(239) << false << false << true;
    QTest::newRow("empty datagram") << QByteArray() << false << false << true;
}

void DhcpTest::isDhcpRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, isDiscover);
    QFETCH(bool, isRequest);
    QFETCH(bool, badCookie);

    // One line per call with a bad cookie, none otherwise: an extra line fails.
    if (badCookie)
        QTest::ignoreMessage(QtDebugMsg, "Invalid DHCP Magic Cookie!");
    QCOMPARE(isDhcpRequestExact(datagram, 1), isDiscover);
    // An expected message is used up when it arrives, and the test fails if it never does. It is
    // therefore announced again for the second call.
    if (badCookie)
        QTest::ignoreMessage(QtDebugMsg, "Invalid DHCP Magic Cookie!");
    QCOMPARE(isDhcpRequestExact(datagram, 3), isRequest);
}

// The type asked for is an int while the datagram holds one byte. The rows pin down that the byte
// is widened without a sign and the int is not narrowed.
void DhcpTest::isDhcpRequestType_data()
{
    QTest::addColumn<int>("typeByte");
    QTest::addColumn<int>("dataType");
    QTest::addColumn<bool>("expected");

    QTest::newRow("0 asks for 0") << 0 << 0 << true;
    // The low byte of 256 is 0, so narrowing the argument would make this match.
    QTest::newRow("0 is not 256") << 0 << 256 << false;
    QTest::newRow("255 asks for 255") << 255 << 255 << true;
    // Read as a signed char, the byte 255 would be -1 and would match.
    QTest::newRow("255 is not -1") << 255 << -1 << false;
    // 258 is 256 + 2 and would match 2 after narrowing. When building, dhcp::reply() does the
    // opposite and writes just the low byte.
    QTest::newRow("2 is not 258") << 2 << 258 << false;
}

void DhcpTest::isDhcpRequestType()
{
    QFETCH(int, typeByte);
    QFETCH(int, dataType);
    QFETCH(bool, expected);
    QCOMPARE(isDhcpRequestExact(request(bytes({53, 1, typeByte})), dataType), expected);
}

// The client of the worked example.
static const QByteArray workedExampleXid = bytes({0x39, 0x03, 0xF3, 0x26});
static const QByteArray workedExampleChaddr = bytes({0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF});

// The OFFER for the worked example, field by field.
static const QByteArray workedExampleOffer =
    bytes({0x02, 0x01, 0x06, 0x00})               // op BOOTREPLY, htype Ethernet, hlen 6, hops 0
    + bytes({0x39, 0x03, 0xF3, 0x26})             // xid, the client's
    + zeros(2) + zeros(2)                         // secs, flags
    + zeros(4)                                    // ciaddr
    + bytes({0xC0, 0xA8, 0x01, 0x32})             // yiaddr 192.168.1.50
    + zeros(4)                                    // siaddr
    + zeros(4)                                    // giaddr
    + bytes({0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF}) // chaddr, the client's
    + zeros(10)                                   // rest of the 16-byte chaddr field
    + zeros(64)                                   // sname
    + zeros(128)                                  // file
    + bytes({0x63, 0x82, 0x53, 0x63})             // magic cookie
    + bytes({53, 1, 0x02})                        // message type DHCPOFFER
    + bytes({54, 4, 0xC0, 0xA8, 0x01, 0x0A})      // server identifier 192.168.1.10
    + bytes({51, 4, 0xFF, 0xFF, 0xFF, 0xFF})      // lease time, infinite
    + bytes({1, 4, 0xFF, 0xFF, 0xFF, 0x00})       // subnet mask, the client's
    + bytes({3, 4, 0xC0, 0xA8, 0x01, 0x01})       // router 192.168.1.1
    + bytes({6, 4, 0xC0, 0xA8, 0x01, 0x0A})       // DNS server 192.168.1.10
    + bytes({0xFF});                              // END, and nothing after it

void DhcpTest::replyWorkedExample()
{
    // 240 bytes up to the cookie's end, 3 for the type, five options of 6 bytes and END: 240 + 3 +
    // 30 + 1 = 274. A reply without a boot file is not padded to 300.
    QCOMPARE(workedExampleOffer.size(), 274);
    // Only the type, the client's two identifiers, the address and the mask are passed in. Without
    // further parts, the server identifier, router and DNS server are the fixed ones in the
    // expected bytes.
    QCOMPARE(dhcp::reply(2, workedExampleXid, workedExampleChaddr, QHostAddress("192.168.1.50"),
                         QHostAddress("255.255.255.0")),
             workedExampleOffer);
}

void DhcpTest::nak()
{
    // The offer's fixed part with no address, then the type and the server
    // identifier alone: a NAK gives the client nothing to configure.
    QByteArray expected = workedExampleOffer.left(240);
    expected.replace(16, 4, zeros(4)); // yiaddr
    expected += bytes({53, 1, 6}) + bytes({54, 4, 0xC0, 0xA8, 0x01, 0x0A}) + bytes({0xFF});
    QCOMPARE(dhcp::nak(workedExampleXid, workedExampleChaddr), expected);
    // 240 + 3 + 6 + 1 = 250 bytes. The constant has to follow if an option is ever added to the
    // NAK.
    QCOMPARE(expected.size(), dhcp::nakLength);
}

// Each row describes one patch to the worked offer, by offset and new bytes. Everything outside
// the patch must come out unchanged, so a row also catches side effects.
void DhcpTest::replyVariations_data()
{
    QTest::addColumn<int>("dataType");
    QTest::addColumn<QHostAddress>("offeredIp");
    QTest::addColumn<QHostAddress>("netmask");
    QTest::addColumn<int>("changedAt");
    QTest::addColumn<QByteArray>("changedTo");

    const QHostAddress offered("192.168.1.50"), mask("255.255.255.0");
    // The type option starts at 240 with its code and length, so its value is at 242.
    QTest::newRow("ACK: option 53 says 5") << 5 << offered << mask << 242 << bytes({5});
    // 258 is 0x102, whose low byte is 2, the type of the worked offer. The patch is empty because
    // the result must equal that offer.
    QTest::newRow("258: only the low byte, 2") << 258 << offered << mask << 0 << QByteArray();
    QTest::newRow("other address: yiaddr only")
        << 2 << QHostAddress("10.20.30.40") << mask << 16 << bytes({10, 20, 30, 40});
    QTest::newRow("null address: zero yiaddr") << 2 << QHostAddress() << mask << 16 << zeros(4);
    // The mask's value is at 257: after 240 come 3 bytes of type, 6 of server identifier, 6 of
    // lease time, then the mask option's code and length.
    QTest::newRow("netmask 255.255.0.0")
        << 2 << offered << QHostAddress("255.255.0.0") << 257 << bytes({0xFF, 0xFF, 0, 0});
    QTest::newRow("null netmask: 0.0.0.0") << 2 << offered << QHostAddress() << 257 << zeros(4);
}

void DhcpTest::replyVariations()
{
    QFETCH(int, dataType);
    QFETCH(QHostAddress, offeredIp);
    QFETCH(QHostAddress, netmask);
    QFETCH(int, changedAt);
    QFETCH(QByteArray, changedTo);

    QByteArray expected = workedExampleOffer;
    expected.replace(changedAt, changedTo.size(), changedTo);
    QCOMPARE(dhcp::reply(dataType, workedExampleXid, workedExampleChaddr, offeredIp, netmask),
             expected);
}

// The result is a position counted from 1, so that 0 can mean not recorded. A caller has to
// subtract 1 before using it as an index.
void DhcpTest::checkHaveMacAddress_data()
{
    QTest::addColumn<QList<QByteArray>>("recorded");
    QTest::addColumn<QByteArray>("chaddr");
    QTest::addColumn<int>("expected");

    const QByteArray first = bytes({0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF});
    const QByteArray second = bytes({0x02, 0x00, 0x00, 0x00, 0x00, 0x02});
    QTest::newRow("empty registry") << QList<QByteArray>{} << first << 0;
    QTest::newRow("first record") << QList<QByteArray>{first, second} << first << 1;
    QTest::newRow("second record") << QList<QByteArray>{first, second} << second << 2;
    QTest::newRow("not recorded") << QList<QByteArray>{first, second} << bytes({2, 0, 0, 0, 0, 3})
                                  << 0;
    // Addresses are compared at their full length: neither a prefix nor an address with a zero
    // byte added, as in the next row, matches the record.
    QTest::newRow("5-byte prefix of a recorded address")
        << QList<QByteArray>{first} << first.left(5) << 0;
    QTest::newRow("recorded address with a byte more")
        << QList<QByteArray>{first} << first + bytes({0}) << 0;
}

void DhcpTest::checkHaveMacAddress()
{
    QFETCH(QList<QByteArray>, recorded);
    QFETCH(QByteArray, chaddr);
    QFETCH(int, expected);

    QCOMPARE(dhcp::recordedPosition(recorded, chaddr), expected);
}

void DhcpTest::macAddressToString_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("expected");

    // Each byte gives two upper-case digits, with a leading zero below 0x10, and colons stand only
    // between bytes.
    QTest::newRow("00:0A:FF") << bytes({0x00, 0x0A, 0xFF}) << "00:0A:FF";
    QTest::newRow("six bytes, upper case")
        << bytes({0x00, 0x0C, 0x29, 0xAB, 0xCD, 0xEF}) << "00:0C:29:AB:CD:EF";
    QTest::newRow("one byte below 0x10") << bytes({0x05}) << "05";
    QTest::newRow("empty") << QByteArray() << "";
}

void DhcpTest::macAddressToString()
{
    QFETCH(QByteArray, address);
    QFETCH(QString, expected);
    QCOMPARE(dhcp::hardwareAddressText(address), expected);
}

void DhcpTest::messageKind_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<int>("kind");

    using Message = dhcp::ClientMessage;
    QByteArray noCookie = request(bytes({53, 1, 1, 255}));
    noCookie[239] = char(0x64);
    QByteArray reply = request(bytes({53, 1, 1, 255}));
    reply[0] = 2; // op BOOTREPLY
    // The message is taken by value, so the caller's bytes keep their Ethernet type (byte 1) and
    // address length (byte 2) for later rows.
    const auto hardware = [](QByteArray message, int htype, int hlen) {
        message[1] = char(htype);
        message[2] = char(hlen);
        return message;
    };
    const QByteArray discover = bytes({53, 1, 1, 255});

    QTest::newRow("DISCOVER") << request(discover) << int(Message::Discover);
    QTest::newRow("REQUEST") << request(bytes({53, 1, 3, 255})) << int(Message::Request);
    QTest::newRow("DECLINE") << request(bytes({53, 1, 4, 255})) << int(Message::Decline);
    QTest::newRow("RELEASE") << request(bytes({53, 1, 7, 255})) << int(Message::Release);
    QTest::newRow("INFORM") << request(bytes({53, 1, 8, 255})) << int(Message::OtherType);
    // RELEASE comes first in the message, yet DISCOVER wins: the kind follows a fixed precedence,
    // not the order of the options.
    QTest::newRow("a RELEASE that also says DISCOVER: a DISCOVER")
        << request(bytes({53, 1, 7, 53, 1, 1, 255})) << int(Message::Discover);
    // An option 53 that cannot be read still marks the message as DHCP, so it must not be answered
    // as BOOTP.
    QTest::newRow("option 53 of 2 bytes: DHCP of no type")
        << request(bytes({53, 2, 1, 0, 255})) << int(Message::OtherType);
    QTest::newRow("the cookie and no option 53: BOOTP")
        << request(bytes({255})) << int(Message::Bootp);
    QTest::newRow("no cookie: BOOTP") << noCookie << int(Message::Bootp);
    // The fixed part is whole at 236 bytes. The cut cookie means only that there are no options to
    // read.
    QTest::newRow("239 bytes from an Ethernet address: BOOTP")
        << noCookie.left(239) << int(Message::Bootp);
    // Option 52 (RFC 2132 9.3): 1 the file field, 2 sname, 3 both.
    QTest::newRow("option 53 in the file field, overload 1: DISCOVER")
        << withField(request(bytes({52, 1, 1, 255})), 108, discover) << int(Message::Discover);
    QTest::newRow("option 53 in sname, overload 2: DISCOVER")
        << withField(request(bytes({52, 1, 2, 255})), 44, discover) << int(Message::Discover);
    // The file field is read too, but it holds zeros, which are PADs, so the type has to come from
    // sname.
    QTest::newRow("option 53 in sname, overload 3: DISCOVER")
        << withField(request(bytes({52, 1, 3, 255})), 44, discover) << int(Message::Discover);
    // Without option 52 the field is a file name, and bytes in it that look like options mean
    // nothing.
    QTest::newRow("option 53 in the file field, no overload: BOOTP")
        << withField(request(bytes({255})), 108, discover) << int(Message::Bootp);
    QTest::newRow("option 53 in sname, overload 1: BOOTP")
        << withField(request(bytes({52, 1, 1, 255})), 44, discover) << int(Message::Bootp);
    // The file field is opened by the first overload, and an option there claims sname as well.
    // Only an overload in the main options area may open a field, so the DISCOVER in sname stays
    // unseen.
    QTest::newRow("an overload in the file field does not count: BOOTP")
        << withField(withField(request(bytes({52, 1, 1, 255})), 108, bytes({52, 1, 2, 255})), 44,
                     discover)
        << int(Message::Bootp);
    // The hardware check comes before the type: this holds a proper DISCOVER and is still set
    // apart.
    QTest::newRow("hlen 0") << hardware(request(discover), 1, 0) << int(Message::NotEthernet);
    QTest::newRow("hlen 16, no cookie") << hardware(noCookie, 1, 16) << int(Message::NotEthernet);
    QTest::newRow("htype 32 (InfiniBand)")
        << hardware(request(discover), 32, 6) << int(Message::NotEthernet);
    // Exactly the fixed part is long enough to be judged by its hardware type. One byte less, in
    // the next row, and the message is ignored.
    QTest::newRow("236 bytes of zeros: htype 0")
        << hardware(noCookie.left(236), 0, 0) << int(Message::NotEthernet);
    QTest::newRow("235 bytes") << noCookie.left(235) << int(Message::Ignored);
    // The options say DISCOVER, but a message marked as a reply is not from a client.
    QTest::newRow("op 2") << reply << int(Message::Ignored);
    QTest::newRow("empty") << QByteArray() << int(Message::Ignored);
}

void DhcpTest::messageKind()
{
    QFETCH(QByteArray, datagram);
    QFETCH(int, kind);
    const dhcp::ClientMessage message = readExact(datagram);
    QCOMPARE(int(message.kind), kind);
    // The transaction id is at 4 and the hardware address at 28. Both must be filled in for
    // messages that are not Ethernet too, and the address is always 6 bytes, even where hlen says
    // 0 or 16.
    if (kind != dhcp::ClientMessage::Ignored) {
        QCOMPARE(message.xid, datagram.mid(4, 4));
        QCOMPARE(message.chaddr, datagram.mid(28, 6));
    }
}

void DhcpTest::namedAddress_data()
{
    QTest::addColumn<QByteArray>("datagram");
    // The column declined holds option 50 and released holds ciaddr, whatever type the row's
    // message has. The column requested is what requestedAddress() makes of the two.
    QTest::addColumn<QHostAddress>("declined");
    QTest::addColumn<QHostAddress>("released");
    QTest::addColumn<QHostAddress>("server");
    QTest::addColumn<QHostAddress>("requested");
    QTest::addColumn<bool>("anotherServer");

    const QHostAddress none, address("198.18.0.99");
    QByteArray withClientAddress = request(bytes({53, 1, 7, 255}));
    // The client's own address, ciaddr, lies at 12 to 15 of the fixed part.
    withClientAddress.replace(12, 4, bytes({198, 18, 0, 99}));
    QByteArray noCookie = request(bytes({53, 1, 4, 50, 4, 198, 18, 0, 99, 255}));
    // Spoils the cookie's first byte, so the option 50 behind it must not be read.
    noCookie[236] = 0;

    QTest::newRow("DECLINE with option 50")
        << request(bytes({53, 1, 4, 50, 4, 198, 18, 0, 99, 255})) << address << none << none
        << address << false;
    QTest::newRow("option 50 after other options")
        << request(bytes({53, 1, 4, 12, 2, 'a', 'b', 50, 4, 198, 18, 0, 99, 255})) << address
        << none << none << address << false;
    QTest::newRow("option 50 of 3 bytes") << request(bytes({53, 1, 4, 50, 3, 198, 18, 0, 255}))
                                          << none << none << none << none << false;
    // Two of the four declared bytes are there. A cut type or text is still used as far as it
    // goes, but part of an address is no address.
    QTest::newRow("option 50 cut short")
        << request(bytes({53, 1, 4, 50, 4, 198, 18})) << none << none << none << none << false;
    QTest::newRow("option 50 after END") << request(bytes({53, 1, 4, 255, 50, 4, 198, 18, 0, 99}))
                                         << none << none << none << none << false;
    QTest::newRow("no cookie") << noCookie << none << none << none << none << false;
    QTest::newRow("option 50 in the file field, overload 1")
        << withField(request(bytes({53, 1, 4, 52, 1, 1, 255})), 108,
                     bytes({50, 4, 198, 18, 0, 99, 255}))
        << address << none << none << address << false;
    QTest::newRow("option 50 in the file field, an earlier one after the cookie")
        << withField(request(bytes({53, 1, 4, 50, 4, 198, 18, 0, 99, 52, 1, 1, 255})), 108,
                     bytes({50, 4, 198, 18, 0, 1, 255}))
        << address << none << none << address << false;
    // Without option 50, requestedAddress() falls back on ciaddr.
    QTest::newRow("RELEASE with ciaddr")
        << withClientAddress << none << address << none << address << false;
    // Zeros in ciaddr mean that the client names no address, so the result is a null QHostAddress
    // and not 0.0.0.0.
    QTest::newRow("ciaddr 0.0.0.0")
        << request(bytes({53, 1, 7, 255})) << none << none << none << none << false;
    // The field ends at byte 16, so with 15 bytes it must not be read even in part.
    QTest::newRow("too short for ciaddr") << zeros(15) << none << none << none << none << false;
    QTest::newRow("this server") << request(bytes({53, 1, 4, 54, 4, 192, 168, 1, 10, 50, 4, 198, 18,
                                                   0, 99, 255}))
                                 << address << none << QHostAddress("192.168.1.10") << address
                                 << false;
    QTest::newRow("another server")
        << request(bytes({53, 1, 3, 54, 4, 198, 18, 0, 2, 50, 4, 198, 18, 0, 99, 255})) << address
        << none << QHostAddress("198.18.0.2") << address << true;
    // An identifier that cannot be read counts as none, and a message without one does not name
    // another server.
    QTest::newRow("server identifier of 3 bytes")
        << request(bytes({53, 1, 3, 54, 3, 198, 18, 0, 255})) << none << none << none << none
        << false;
    // This changes withClientAddress itself: the type at 240 becomes REQUEST and option 54 goes in
    // at 243, before END. The RELEASE row above already holds its own copy, but a later row would
    // see the changed message.
    QTest::newRow("another server, renewing with ciaddr")
        << withClientAddress.replace(240, 3, bytes({53, 1, 3}))
               .insert(243, bytes({54, 4, 198, 18, 0, 2}))
        << none << address << QHostAddress("198.18.0.2") << address << true;
}

void DhcpTest::namedAddress()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QHostAddress, declined);
    QFETCH(QHostAddress, released);
    QFETCH(QHostAddress, server);
    QFETCH(QHostAddress, requested);
    QFETCH(bool, anotherServer);
    const dhcp::ClientMessage message = readExact(datagram);
    QCOMPARE(message.requested, declined); // option 50
    QCOMPARE(message.ciaddr, released);
    QCOMPARE(message.server, server);
    QCOMPARE(message.requestedAddress(), requested);
    QCOMPARE(message.namesAnotherServer(), anotherServer);
}

void DhcpTest::clientDescription_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("description");

    // The inner parentheses matter: two chars added directly would give a number, not two bytes.
    // The value can be 255 bytes at most, since its length goes into one byte.
    const auto option = [](int code, const QByteArray &value) {
        return char(code) + (char(value.size()) + value);
    };
    const QString host = "主机名：", vendor = "厂商类别：";

    QTest::newRow("neither") << request(bytes({53, 1, 1, 255})) << QString();
    QTest::newRow("host name") << request(option(12, "cam-07")) << host + "cam-07";
    QTest::newRow("vendor class") << request(option(60, "udhcp 1.35.0")) << vendor + "udhcp 1.35.0";
    // The host name's line comes first whatever the order on the wire, and a line break stands
    // only between two lines.
    QTest::newRow("both, vendor class first")
        << request(option(60, "MSFT 5.0") + option(12, "bench-pc"))
        << host + "bench-pc\n" + vendor + "MSFT 5.0";
    QTest::newRow("first of two host names")
        << request(option(12, "first") + option(12, "second")) << host + "first";
    // An empty value gives no line at all, not a label with nothing behind it.
    QTest::newRow("length 0") << request(option(12, "") + option(60, "")) << QString();
    // Declared 10 bytes long, the datagram ends after 3 of them.
    QTest::newRow("cut short") << request(bytes({12, 10}) + "abc") << host + "abc";
    // The text is cut to one character below the limit and an ellipsis takes the last place, so
    // with a limit of 64 there are 63 letters and the ellipsis.
    QTest::newRow("255 bytes long")
        << request(option(12, QByteArray(255, 'a')))
        << host + QString(dhcp::clientTextLimit - 1, 'a') + QChar(0x2026);
    // Exactly at the limit nothing is replaced, so the cut must start above it.
    QTest::newRow("64 characters, uncut")
        << request(option(12, QByteArray(dhcp::clientTextLimit, 'b')))
        << host + QString(dhcp::clientTextLimit, 'b');
    QTest::newRow("markup, as it is") << request(option(12, "<b>x</b>")) << host + "<b>x</b>";
    // The literal is split because \x01b would be read as one longer escape, and the length 9 is
    // given because the text contains a NUL, where a plain C string would end.
    QTest::newRow("control characters") << request(option(12, QByteArray("a\x01"
                                                                         "b\tc\nd\0e",
                                                                         9)))
                                        << host + "a\uFFFDb\uFFFDc\uFFFDd\uFFFDe";
    // Left as it is, U+2028 would break the line, and the rest of the host name would pass for a
    // vendor class line.
    QTest::newRow("a line separator of its own")
        << request(option(12, "cam\u2028厂商类别：fake")) << host + "cam\uFFFD厂商类别：fake";
    // These characters change the direction in which the text around them is shown, so each is
    // replaced like a control character.
    QTest::newRow("bidirectional controls")
        << request(option(60, "\u202Eabc\u202C\u200F")) << vendor + "\uFFFDabc\uFFFD\uFFFD";
    QTest::newRow("a paragraph separator") << request(option(12, "a\u2029b")) << host + "a\uFFFDb";
    // The two bytes that cannot start a character are replaced one by one, and so is the
    // unfinished sequence at the end.
    QTest::newRow("invalid UTF-8")
        << request(option(60, "\xff\xfeok\xc3")) << vendor + "\uFFFD\uFFFDok\uFFFD";
    QTest::newRow("UTF-8") << request(option(12, "相机-07")) << host + "相机-07";
    QTest::newRow("after END") << request(bytes({255}) + option(12, "late")) << QString();
    QByteArray noCookie = request(option(12, "cam-07"));
    // The vendor area is not read as options without the cookie, even if it holds a well-formed
    // host name.
    noCookie[236] = 0;
    QTest::newRow("no cookie") << noCookie << QString();
}

void DhcpTest::clientDescription()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QString, description);
    QCOMPARE(dhcp::clientDescription(readExact(datagram)), description);
}

void DhcpTest::questionToServers()
{
    const QByteArray xid = bytes({0xDE, 0xAD, 0xBE, 0xEF});
    const QByteArray chaddr = bytes({2, 0, 0, 0, 0, 1});
    // Built by the same helper as the client messages, since this server asks as a client would: a
    // DISCOVER with no other option.
    QByteArray expected = request(bytes({53, 1, 1, 255}));
    expected.replace(1, 2, bytes({1, 6})); // Ethernet
    expected.replace(4, 4, xid);
    expected[10] = char(0x80); // a broadcast answer: the port-68 socket hears only that
    expected.replace(28, 6, chaddr);
    // 236 + 4 + 4 = 244 bytes so far, so 56 zeros follow END.
    expected += zeros(300 - expected.size()); // BOOTP's shortest message
    QCOMPARE(dhcp::discover(xid, chaddr), expected);
}

void DhcpTest::serverReply_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isReply");
    QTest::addColumn<int>("type");
    QTest::addColumn<QHostAddress>("server");

    const QHostAddress none, other("198.18.0.2");
    const QByteArray identified = bytes({54, 4, 198, 18, 0, 2, 255});
    // Drops the cookie that the helper added and leaves 64 zero bytes, which makes 300 in all.
    QByteArray plainBootp = serverMessage({}).left(236) + zeros(64); // RFC 951's vendor field
    QByteArray bootpCookie = serverMessage(bytes({255}));
    QTest::newRow("OFFER") << serverMessage(bytes({53, 1, 2}) + identified) << true << 2 << other;
    QTest::newRow("ACK") << serverMessage(bytes({53, 1, 5}) + identified) << true << 5 << other;
    QTest::newRow("NAK") << serverMessage(bytes({53, 1, 6}) + identified) << true << 6 << other;
    // The identifier is optional: the message still counts as a reply and the server's address
    // stays null.
    QTest::newRow("OFFER without identifier")
        << serverMessage(bytes({53, 1, 2, 255})) << true << 2 << none;
    // Type 0 stands for a reply that carries no DHCP type. The next two rows show that neither a
    // cookie nor a vendor area changes that.
    QTest::newRow("BOOTREPLY, no cookie") << plainBootp << true << 0 << none;
    QTest::newRow("BOOTREPLY, cookie and END") << bootpCookie << true << 0 << none;
    QTest::newRow("fixed part alone") << serverMessage({}).left(236) << true << 0 << none;
    QTest::newRow("cut inside the fixed part") << serverMessage({}).left(235) << false << 0 << none;
    // An option 53 without a usable value is refused outright. It must not fall back to type 0,
    // which is for messages with no option 53.
    QTest::newRow("option 53 cut short") << serverMessage(bytes({53, 1})) << false << 0 << none;
    QTest::newRow("option 53 of 2 bytes")
        << serverMessage(bytes({53, 2, 2, 0})) << false << 0 << none;
    // The message is marked as a reply, but its type is one that clients send, so both marks have
    // to agree.
    QTest::newRow("a client's type: DISCOVER")
        << serverMessage(bytes({53, 1, 1})) << false << 0 << none;
    QTest::newRow("a client's type: REQUEST")
        << serverMessage(bytes({53, 1, 3})) << false << 0 << none;
    QTest::newRow("INFORM") << serverMessage(bytes({53, 1, 8})) << false << 0 << none;
    // The reverse case: the type of an offer in a message marked as a request.
    QTest::newRow("a BOOTREQUEST") << request(bytes({53, 1, 2, 255})) << false << 0 << none;
    QTest::newRow("empty") << QByteArray() << false << 0 << none;
}

void DhcpTest::serverReply()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, isReply);
    QFETCH(int, type);
    QFETCH(QHostAddress, server);

    // In a buffer of exactly its size, so that a read past it is caught.
    const auto buffer = std::make_unique<char[]>(std::max<qsizetype>(datagram.size(), 1));
    std::copy(datagram.cbegin(), datagram.cend(), buffer.get());
    const std::optional<dhcp::ServerReply> reply =
        dhcp::serverReply(QByteArray::fromRawData(buffer.get(), datagram.size()));
    QCOMPARE(reply.has_value(), isReply);
    // An empty optional has no fields to read, so a refused datagram ends the test here.
    if (!reply)
        return;
    QCOMPARE(reply->type, type);
    QCOMPARE(reply->server, server);
    QCOMPARE(reply->yiaddr, QHostAddress("198.18.0.158"));
    QCOMPARE(reply->chaddr, bytes({2, 0, 0, 0, 1, 1}));
}

void DhcpTest::bootpRequest_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<bool>("isBootp");

    const QByteArray cookie = bytes({0x63, 0x82, 0x53, 0x63});
    // Cookie, END and 59 zeros fill the 64-byte vendor area, for a message of 300 bytes.
    QTest::newRow("cookie and END, as bootpc sends it")
        << bootpMessage(cookie + bytes({255}) + zeros(59)) << true;
    QTest::newRow("no cookie: RFC 951's vendor field left zero") << bootpMessage(zeros(64)) << true;
    // Bytes that are not the cookie are somebody's own format: they are not read as options and do
    // not make the message DHCP.
    QTest::newRow("vendor data of its own") << bootpMessage("CMU\x01" + zeros(60)) << true;
    QTest::newRow("the fixed part alone") << bootpMessage({}) << true;
    // Options as such do not make a message DHCP; only option 53 does.
    QTest::newRow("cookie, host name and vendor class")
        << bootpMessage(cookie + bytes({12, 3, 'p', 'l', 'c', 60, 2, 'x', 'y', 255})) << true;
    QTest::newRow("option 53 after END is not seen")
        << bootpMessage(cookie + bytes({255, 53, 1, 1})) << true;
    // Even types that this server has no kind of its own for, such as 2 or 8, must keep a message
    // from being taken as BOOTP.
    for (int type = 1; type <= 8; ++type) {
        QTest::addRow("cookie and option 53 of %d: DHCP", type)
            << bootpMessage(cookie + bytes({53, 1, type, 255})) << false;
    }
    QTest::newRow("option 53 after another option")
        << bootpMessage(cookie + bytes({12, 1, 'a', 53, 1, 3, 255})) << false;
    QTest::newRow("option 53 of 2 bytes") << bootpMessage(cookie + bytes({53, 2, 1, 0})) << false;
    QTest::newRow("cut inside the fixed part") << bootpMessage({}).left(235) << false;
    // The message is built anew before each of the next changes, so that a single header byte is
    // wrong in each row.
    QByteArray other = bootpMessage(zeros(64));
    other[1] = 6; // IEEE 802
    QTest::newRow("htype 6") << other << false;
    other = bootpMessage(zeros(64));
    other[2] = 16;
    QTest::newRow("hlen 16") << other << false;
    other = bootpMessage(zeros(64));
    other[0] = 2;
    QTest::newRow("op 2") << other << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void DhcpTest::bootpRequest()
{
    QFETCH(QByteArray, datagram);
    QFETCH(bool, isBootp);

    // Asks only whether the message is BOOTP; messageKind() tells the other kinds apart.
    QCOMPARE(readExact(datagram).kind == dhcp::ClientMessage::Bootp, isBootp);
}

void DhcpTest::bootpReply()
{
    // 240 bytes, three options of 6 and END make 259, so 41 zeros follow. A BOOTP client knows no
    // lease or message type, so those options must stay out.
    const QByteArray expected =
        bytes({0x02, 0x01, 0x06, 0x00})         // op BOOTREPLY, htype Ethernet, hlen 6, hops 0
        + workedExampleXid                      // xid, the client's
        + zeros(2) + zeros(2) + zeros(4)        // secs, flags, ciaddr
        + bytes({198, 18, 0, 83})               // yiaddr
        + zeros(4) + zeros(4)                   // siaddr, giaddr
        + workedExampleChaddr + zeros(10)       // chaddr
        + zeros(64) + zeros(128)                // sname, file
        + bytes({0x63, 0x82, 0x53, 0x63})       // RFC 1048's cookie
        + bytes({1, 4, 255, 255, 255, 128})     // subnet mask, the client's
        + bytes({3, 4, 0xC0, 0xA8, 0x01, 0x01}) // router 192.168.1.1
        + bytes({6, 4, 0xC0, 0xA8, 0x01, 0x0A}) // DNS server 192.168.1.10
        + bytes({0xFF})                         // END: no message type, server or lease
        + zeros(300 - 259);                     // up to BOOTP's 300 bytes
    const QByteArray reply =
        dhcp::bootpReplyTo(workedExampleXid, workedExampleChaddr, QHostAddress("198.18.0.83"),
                           QHostAddress("255.255.255.128"));
    QCOMPARE(reply, expected);

    // What another server's watch makes of it.
    const std::optional<dhcp::ServerReply> heard = dhcp::serverReply(reply);
    // Stops the test before the reads below if the reply was not recognised.
    QVERIFY(heard);
    QCOMPARE(heard->type, dhcp::bootpReply);
    QCOMPARE(heard->yiaddr, QHostAddress("198.18.0.83"));
    // The reply carries no option 54, so another server cannot tell from the options who sent it.
    QCOMPARE(heard->server, QHostAddress());
}

void DhcpTest::clientAsks_data()
{
    QTest::addColumn<QByteArray>("options");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<int>("maxMessageSize");
    QTest::addColumn<bool>("pxe");
    QTest::addColumn<bool>("ipxe");
    QTest::addColumn<int>("architecture");

    const QByteArray discover = bytes({53, 1, 1});
    // 0x4d is option 77 and 4 its length, so the whole option is 6 bytes.
    const QByteArray ipxeClass = QByteArray("\x4d\x04iPXE", 6);
    // 0x05C0 is 1472. The vendor class is 32 bytes (0x20) and only starts with PXEClient, which is
    // enough. Architecture 0 is a real answer here.
    QTest::newRow("iPXE, as it asks")
        << discover + bytes({57, 2, 0x05, 0xC0, 93, 2, 0, 0}) +
               QByteArray("\x3c\x20PXEClient:Arch:00000:UNDI:002001", 34) + ipxeClass +
               bytes({55, 4, 1, 3, 66, 67, 0xFF})
        << bytes({1, 3, 66, 67}) << 1472 << true << true << 0;
    // 0x0240 is 576, the smallest size that is accepted. This client names an architecture but is
    // not taken for PXE, since its class does not say so.
    QTest::newRow("U-Boot armv7") << discover + bytes({93, 2, 0, 21, 57, 2, 0x02, 0x40}) +
                                         QByteArray("\x3c\x0cU-Boot.armv7", 14) +
                                         bytes({55, 5, 1, 3, 6, 12, 17, 0xFF})
                                  << bytes({1, 3, 6, 12, 17}) << 576 << false << false << 21;
    // Without option 93 the architecture is -1, because 0 is a value that clients send. For the
    // size, 0 means not stated.
    QTest::newRow("nothing asked")
        << discover + bytes({0xFF}) << QByteArray() << 0 << false << false << -1;
    // 0x0100 is 256, below the 576 minimum, so it is dropped rather than raised to it.
    QTest::newRow("57 under 576, 93 of one byte: neither read")
        << discover + bytes({57, 2, 0x01, 0x00, 93, 1, 7, 0xFF}) << QByteArray() << 0 << false
        << false << -1;
    // The value is a list of two-byte numbers, high byte first: 7, then 0.
    QTest::newRow("93 as a list: its first")
        << discover + bytes({93, 4, 0, 7, 0, 0, 0xFF}) << QByteArray() << 0 << false << false << 7;
    // Here each text has its own length byte: 3 and abc, 4 and iPXE, 9 bytes in all. In the first
    // row the value is the bare text, and both forms must be recognised.
    QTest::newRow("77 as RFC 3004's list")
        << discover + bytes({77, 9, 3}) + "abc" + bytes({4}) + "iPXE" + bytes({0xFF})
        << QByteArray() << 0 << false << true << -1;
    // The text has to match whole, not just at its start.
    QTest::newRow("77 holding more than iPXE") << discover + QByteArray("\x4d\x05iPXE2\xff", 8)
                                               << QByteArray() << 0 << false << false << -1;
    QTest::newRow("60 not starting PXEClient")
        << discover + QByteArray("\x3c\x0aMyPXEClient\xff", 13) << QByteArray() << 0 << false
        << false << -1;
}

void DhcpTest::clientAsks()
{
    QFETCH(QByteArray, options);
    // request() supplies the fixed part and the cookie, so a row holds just the options.
    const dhcp::ClientAsks asks = dhcp::readClientMessage(request(options)).asks;
    // QTEST fetches the column of the given name and compares the value with it.
    QTEST(asks.parameters, "parameters");
    QTEST(asks.maxMessageSize, "maxMessageSize");
    QTEST(asks.pxe, "pxe");
    QTEST(asks.ipxe, "ipxe");
    QTEST(asks.architecture, "architecture");
}

// Each row gives the parts passed in and what must come out: siaddr, the file field, the options
// after the mask and the total length, padding included.
void DhcpTest::bootReply_data()
{
    QTest::addColumn<bool>("thisMachine");
    QTest::addColumn<QByteArray>("bootFile");
    QTest::addColumn<QByteArray>("parameters");
    QTest::addColumn<int>("maxMessageSize");
    QTest::addColumn<bool>("pxe");
    QTest::addColumn<QByteArray>("siaddr");
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("options"); // after 53, 54, 51 and 1, up to END
    QTest::addColumn<int>("length");

    const QByteArray none = zeros(4), local = bytes({198, 18, 0, 1});
    // The router and DNS server of the fixed addresses, 12 bytes that are left out when this
    // machine's own address is used.
    const QByteArray fixed = bytes({3, 4, 0xC0, 0xA8, 1, 1, 6, 4, 0xC0, 0xA8, 1, 10});
    const QByteArray end = bytes({0xFF});
    const QByteArray file("boot/hello.ipxe");
    // Option 66 carries the server's address as text, 10 characters, and not as 4 bytes.
    const QByteArray option66 = bytes({66, 10}) + "198.18.0.1";
    const QByteArray option67 = bytes({67, 15}) + file;
    const QByteArray option60 = bytes({60, 9}) + "PXEClient";
    // Without a boot file, the options asked for and the PXE class change nothing: the length
    // stays the worked example's 274.
    QTest::newRow("no boot file: as always") << false << QByteArray() << bytes({66, 67}) << 0
                                             << true << none << QByteArray() << fixed + end << 274;
    // The 12 bytes of router and DNS server are missing: 274 - 12 = 262.
    QTest::newRow("this machine, no boot file: no router, no DNS")
        << true << QByteArray() << QByteArray() << 0 << false << none << QByteArray() << end << 262;
    // 274 bytes before padding. A reply with a boot file is filled up to 300 bytes, while one
    // without is not.
    QTest::newRow("boot file, nothing asked: siaddr and file, 300 bytes")
        << false << file << QByteArray() << 0 << false << local << file << fixed + end << 300;
    // 240 + 21 for the first four options, 12 fixed, 12 and 17 for 66 and 67, and END make 303, so
    // no padding follows.
    QTest::newRow("asks for 66 and 67")
        << false << file << bytes({1, 3, 66, 67}) << 0 << false << local << file
        << fixed + option66 + option67 + end << 303;
    QTest::newRow("asks for 67 alone, PXE") << true << file << bytes({67}) << 0 << true << local
                                            << file << option67 + option60 + end << 300;
    // A PXE client gets option 60 without asking for it.
    QTest::newRow("PXE, nothing asked")
        << true << file << QByteArray() << 1472 << true << local << file << option60 + end << 300;
    const QByteArray longName = QByteArray(200, 'x');
    // 200 bytes cannot go into the 128-byte file field. The field stays empty and option 67
    // carries the name, though the client did not ask for it.
    QTest::newRow("a name too long for the file field: option 67 unasked")
        << true << longName << QByteArray() << 0 << false << local << QByteArray()
        << bytes({67, 200}) + longName + end << 240 + 3 + 6 + 6 + 6 + 202 + 1;
    QTest::newRow("127 bytes fill the file field with its NUL")
        << true << QByteArray(127, 'y') << QByteArray() << 0 << false << local
        << QByteArray(127, 'y') << end << 300;
    // The name alone would fill the field and leave no room for its NUL, so it moves to option 67:
    // 261 + 130 + 1 = 392.
    QTest::newRow("128 bytes do not")
        << true << QByteArray(128, 'y') << QByteArray() << 0 << false << local << QByteArray()
        << bytes({67, 128}) + QByteArray(128, 'y') + end << 392;
    // 273 bytes before them, 548 at most without option 57 (576 less the
    // IP and UDP headers): 67 (252 bytes), the one place of a name too long
    // for the file field, 60 (11) and END fit, and then 66 (12) not.
    const QByteArray name250 = QByteArray(250, 'z');
    // The result is 537 bytes. Option 66 would bring it to 549, one more than the 548 allowed.
    QTest::newRow("576 bytes without option 57: 67 before 66")
        << false << name250 << bytes({66, 67}) << 0 << true << local << QByteArray()
        << fixed + bytes({67, 250}) + name250 + option60 + end << 273 + 252 + 11 + 1;
    // 600 - 28 leaves 572, so 549 bytes fit. Option 66 is written before 67, although 67 has the
    // better claim when room is short.
    QTest::newRow("option 57 of 600: all")
        << false << name250 << bytes({66, 67}) << 600 << true << local << QByteArray()
        << fixed + option66 + bytes({67, 250}) + name250 + option60 + end
        << 273 + 12 + 252 + 11 + 1;
}

void DhcpTest::bootReply()
{
    QFETCH(bool, thisMachine);
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, siaddr);
    QFETCH(QByteArray, options);
    QFETCH(int, length);

    dhcp::ReplyParts parts;
    parts.servers = thisMachine ? dhcp::ServerAddresses::ThisMachine : dhcp::ServerAddresses::Fixed;
    // Used for siaddr and option 66 under both settings, but as the server identifier only under
    // ThisMachine.
    parts.local = QHostAddress("198.18.0.1");
    QFETCH(QByteArray, bootFile);
    parts.bootFile = bootFile;
    QFETCH(QByteArray, parameters);
    parts.asks.parameters = parameters;
    QFETCH(int, maxMessageSize);
    parts.asks.maxMessageSize = maxMessageSize;
    QFETCH(bool, pxe);
    parts.asks.pxe = pxe;

    const QByteArray reply =
        dhcp::reply(5, workedExampleXid, workedExampleChaddr, QHostAddress("198.18.0.60"),
                    QHostAddress("255.255.255.0"), parts);
    // The worked example supplies the header and cookie; the replaced offsets are yiaddr at 16,
    // siaddr at 20 and the file field at 108.
    QByteArray expected = workedExampleOffer.left(240);
    expected.replace(16, 4, bytes({198, 18, 0, 60}));
    expected.replace(20, 4, siaddr);
    // An empty name replaces nothing, so the field keeps its zeros.
    expected.replace(108, file.size(), file);
    expected += bytes({53, 1, 5, 54, 4}) +
                (thisMachine ? bytes({198, 18, 0, 1}) : bytes({0xC0, 0xA8, 1, 10})) +
                bytes({51, 4, 0xFF, 0xFF, 0xFF, 0xFF, 1, 4, 255, 255, 255, 0}) + options;
    // Fills up to the stated length, and adds nothing in the rows whose reply is not padded.
    expected.append(length - expected.size(), '\0');
    // Compared as hex text, so that a failure shows readable bytes.
    QCOMPARE(reply.toHex(' '), expected.toHex(' '));
    QCOMPARE(reply.size(), length);
    // The maximum size counts the IP header of 20 bytes and the UDP header of 8. Without option 57
    // the limit is 576 - 28 = 548.
    QVERIFY(reply.size() <= (maxMessageSize ? maxMessageSize : 576) - 28);

    // The NAK names the same server.
    QCOMPARE(dhcp::nak(workedExampleXid, workedExampleChaddr,
                       dhcp::identifierFor(parts.servers, parts.local))
                 .mid(245, 4),
             expected.mid(245, 4));
}

void DhcpTest::bootpBootReply()
{
    dhcp::ReplyParts parts;
    parts.servers = dhcp::ServerAddresses::ThisMachine;
    parts.local = QHostAddress("198.18.0.1");
    parts.bootFile = "pxelinux.0";
    const QByteArray reply =
        dhcp::bootpReplyTo(workedExampleXid, workedExampleChaddr, QHostAddress("198.18.0.83"),
                           QHostAddress("255.255.255.128"), parts);
    // The header is taken from a plain BOOTP reply, whose bytes bootpReply() checks, so only what
    // the boot parts change is written out here.
    QByteArray expected =
        dhcp::bootpReplyTo(workedExampleXid, workedExampleChaddr, QHostAddress("198.18.0.83"),
                           QHostAddress("255.255.255.128"))
            .left(240);
    expected.replace(20, 4, bytes({198, 18, 0, 1}));
    // The boot file's name goes into the file field alone; no option 66 or 67 is added.
    expected.replace(108, 10, "pxelinux.0");
    // The subnet mask alone: no router or DNS server from this machine.
    expected += bytes({1, 4, 255, 255, 255, 128, 0xFF});
    // 240 + 6 + 1 = 247 bytes so far, so 53 zeros follow.
    expected.append(300 - expected.size(), '\0');
    QCOMPARE(reply.toHex(' '), expected.toHex(' '));
}

// No application object is created: these tests call functions on bytes and need no event loop.
QTEST_APPLESS_MAIN(DhcpTest)
#include "tst_dhcp.moc"
