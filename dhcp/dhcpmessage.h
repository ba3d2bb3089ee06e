#ifndef DHCP_DHCPMESSAGE_H
#define DHCP_DHCPMESSAGE_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <bitset>
#include <optional>

// The part of DHCP (RFC 2131, options after RFC 2132) that the tool reads and
// writes. Offsets are into the datagram; every number on the wire is in
// network byte order.
namespace dhcp {

constexpr quint16 serverPort = 67;
constexpr quint16 clientPort = 68;

// Fixed part of the message.
constexpr qsizetype opOffset = 0;    // op: 1 BOOTREQUEST, 2 BOOTREPLY
constexpr qsizetype htypeOffset = 1; // hardware type, 1 for Ethernet
constexpr qsizetype hlenOffset = 2;  // hardware address length
constexpr qsizetype xidOffset = 4;   // transaction id, 4 bytes
constexpr qsizetype xidLength = 4;
constexpr qsizetype ciaddrOffset = 12; // the client's own address, 4 bytes
constexpr qsizetype yiaddrOffset = 16; // "your" address, 4 bytes
constexpr qsizetype chaddrOffset = 28; // client hardware address field, 16 bytes
constexpr qsizetype chaddrFieldLength = 16;
constexpr qsizetype snameOffset = 44;
constexpr qsizetype fileOffset = 108;
constexpr qsizetype hardwareAddressLength = 6; // Ethernet's: only such clients are served
constexpr qsizetype snameLength = 64;
constexpr qsizetype fileLength = 128;
constexpr qsizetype cookieOffset = 236;
constexpr qsizetype cookieLength = 4;
constexpr qsizetype optionsOffset = 240;
static_assert(chaddrOffset + chaddrFieldLength == snameOffset);
static_assert(snameOffset + snameLength == fileOffset && fileOffset + fileLength == cookieOffset);
static_assert(cookieOffset + cookieLength == optionsOffset);

constexpr char magicCookie[cookieLength] = {0x63, char(0x82), 0x53, 0x63};

constexpr quint8 bootRequest = 1;
constexpr quint8 bootReply = 2;
constexpr quint8 htypeEthernet = 1;
constexpr quint16 broadcastFlag = 0x8000;
// What BOOTP (RFC 951, RFC 1542 2.1) takes as the shortest message.
constexpr qsizetype bootpMinimumLength = 300;

// Option codes.
constexpr quint8 optionPad = 0;
constexpr quint8 optionSubnetMask = 1;
constexpr quint8 optionRouter = 3;
constexpr quint8 optionDnsServer = 6;
constexpr quint8 optionHostName = 12;
constexpr quint8 optionRequestedAddress = 50;
constexpr quint8 optionLeaseTime = 51;
constexpr quint8 optionOverload = 52; // its value: which fields hold options too
constexpr quint8 overloadFile = 1;
constexpr quint8 overloadSname = 2;
constexpr quint8 optionMessageType = 53;
constexpr quint8 optionServerIdentifier = 54;
constexpr quint8 optionParameterList = 55;
constexpr quint8 optionMaxMessageSize = 57;
constexpr quint8 optionVendorClass = 60;
constexpr quint8 optionTftpServer = 66; // the TFTP server's name, here its address as text
constexpr quint8 optionBootFile = 67;
constexpr quint8 optionUserClass = 77;
constexpr quint8 optionClientArchitecture = 93; // RFC 4578
constexpr quint8 optionEnd = 255;

// Values of option 53.
constexpr int dhcpDiscover = 1;
constexpr int dhcpOffer = 2;
constexpr int dhcpRequest = 3;
constexpr int dhcpDecline = 4;
constexpr int dhcpAck = 5;
constexpr int dhcpNak = 6;
constexpr int dhcpRelease = 7;

// Every reply names the same server, DNS server, router and lease, whatever
// local address the socket is bound to.
constexpr quint32 serverIdentifier = 0xC0A8010A; // 192.168.1.10, also the DNS server
constexpr quint32 router = 0xC0A80101;           // 192.168.1.1
constexpr quint32 infiniteLease = 0xFFFFFFFF;
// The smallest message every client takes (RFC 2131 2, RFC 2132 9.10): a
// reply is never longer unless the client's option 57 allows it.
constexpr qsizetype minimumMaxMessageSize = 576;
constexpr qsizetype ipUdpHeaders = 20 + 8;

// A reply ends right after its options 53, 54, 51, 1, 3, 6 and END; it is not
// padded to BOOTP's 300 bytes.
constexpr qsizetype replyLength = optionsOffset + 3 + 5 * 6 + 1;
static_assert(replyLength == 274);

// What a client asks of a reply beyond its address, from the message the
// reply answers.
struct ClientAsks
{
    QByteArray parameters; // option 55: the codes it asks for
    // Option 57, the longest message it takes; 0 when it sent none or less
    // than every client takes.
    int maxMessageSize = 0;
    // Its vendor class (option 60) starts with "PXEClient": a PXE ROM, which
    // wants the same back.
    bool pxe = false;
    // Its user class (option 77) is "iPXE": the boot file it fetched has
    // started, and it must not be given itself again.
    bool ipxe = false;
    // Option 93, the first architecture it names (RFC 4578, IANA's list:
    // 0 a PC's BIOS, 7 and 9 UEFI x86-64, 10 and 11 UEFI ARM 32 and 64, 21
    // and 22 U-Boot on ARM 32 and 64); -1 when it names none.
    int architecture = -1;

    bool asksFor(quint8 code) const { return parameters.contains(char(code)); }
};

// A client's message as the server reads it, in one walk of its options.
struct ClientMessage
{
    enum Kind
    {
        // Not a client's request: shorter than the fixed part, or not a
        // BOOTREQUEST.
        Ignored,
        // A BOOTREQUEST of the whole fixed part from a hardware address that
        // is not Ethernet's (htype 1, hlen 6): nothing else is read of it.
        NotEthernet,
        // A BOOTP client's request (RFC 951): a BOOTREQUEST from an Ethernet
        // address with the whole fixed part, and no DHCP message type. Its
        // vendor area may hold the cookie and options (RFC 1048), or
        // anything else, which is not read.
        Bootp,
        Discover,
        Request,
        Decline,
        Release,
        OtherType // DHCP, of none of those types (an INFORM, say) or of none at all
    };
    Kind kind = Ignored;
    QByteArray xid;         // 4 bytes
    QByteArray chaddr;      // the client's 6-byte hardware address
    QHostAddress ciaddr;    // its own address; null when 0.0.0.0
    QHostAddress requested; // option 50: the address a REQUEST asks for, a DECLINE refuses
    QHostAddress server;    // option 54: the server it is meant for
    QByteArray hostName;    // option 12
    QByteArray vendorClass; // option 60
    ClientAsks asks;
    // The values of all its options 53 of one byte; the kind is DISCOVER
    // when one of them says so, else REQUEST, DECLINE or RELEASE, in that
    // order, wherever each stands in the options.
    std::bitset<256> types;

    // What a REQUEST asks for: option 50, or ciaddr when a client that has
    // it renews; a null address when it names none.
    QHostAddress requestedAddress() const { return requested.isNull() ? ciaddr : requested; }
    // Whether it names a server other than this one, whose identifier is
    // `ours`: a REQUEST that does is the client's choice of that server's
    // offer (RFC 2131 4.3.2), not to be answered, and a DECLINE or RELEASE
    // that does is not about an address from here (4.4.4, 4.4.6).
    bool namesAnotherServer(const QHostAddress &ours = QHostAddress(serverIdentifier)) const;
};

// Reads every field and option the server looks at. A datagram cut short
// gives what it holds: a declared length that runs past the end is cut
// short, an option with a value of the wrong length names no address, and
// only the first of each option counts (but option 53's), up to END. The
// file and sname fields hold options where option 52 says so (RFC 2132 9.3).
ClientMessage readClientMessage(const QByteArray &datagram);

// Whether the datagram carries the magic cookie and an option 53 of one byte
// whose value is `type`; the first option 53 of another value does not end
// the search. Without the cookie it writes the debug line "Invalid DHCP
// Magic Cookie!".
bool isMessageOfType(const QByteArray &datagram, int type);

// Which addresses a reply gives for the server identifier, the router and
// the DNS server: those the tool has always sent (serverIdentifier, router,
// serverIdentifier), or this machine's chosen address as the identifier and
// no router or DNS server, for benches where a router outside the device's
// subnet leaves it without a route.
enum class ServerAddresses
{
    Fixed,
    ThisMachine
};

// What a reply carries beyond the address and netmask. The defaults give the
// reply the tool has always sent.
struct ReplyParts
{
    ServerAddresses servers = ServerAddresses::Fixed;
    // The address the server is listening on: the identifier with
    // ThisMachine, and with a boot file the next server (siaddr) and the
    // TFTP server (option 66).
    QHostAddress local;
    // The file the device is to boot, as TFTP names it; none when empty.
    QByteArray bootFile;
    ClientAsks asks; // of the message the reply answers
};
// The server identifier the replies carry, listening on `local`.
QHostAddress identifierFor(ServerAddresses servers, const QHostAddress &local);

// The reply of message type `type` (its low byte) to the client with `xid`
// and `chaddr`: yiaddr, the subnet mask and the server's addresses; a null
// address gives 0.0.0.0. Without a boot file it is the options 53, 54, 51, 1
// (and 3 and 6 with the fixed addresses) and END, nothing after: replyLength
// bytes with the defaults. With one, siaddr holds the local address and the
// file field the name (when it fits, with its NUL); option 66 (the address
// as text) and 67 follow when the client asks for them in option 55 (67
// also when the name does not fit the field), then option 60 "PXEClient" to
// a PXE client; the reply is padded to BOOTP's 300 bytes, which some PXE
// ROMs need, and never longer than the client takes (option 57, or 576
// bytes, less the IP and UDP headers): what does not fit of options 66 and
// 67 is left out.
QByteArray reply(int type, const QByteArray &xid, const QByteArray &chaddr,
                 const QHostAddress &yiaddr, const QHostAddress &netmask,
                 const ReplyParts &parts = {});

// The DHCPNAK to the client with `xid` and `chaddr` (RFC 2131 4.3.2): the
// server identifier and no address, lease or parameters; nakLength bytes.
QByteArray nak(const QByteArray &xid, const QByteArray &chaddr,
               const QHostAddress &identifier = QHostAddress(serverIdentifier));
constexpr qsizetype nakLength = optionsOffset + 3 + 6 + 1;

// The BOOTREPLY to a BOOTP client's request: yiaddr, and of the reply's
// values those that BOOTP has (subnet mask, and with the fixed addresses
// router and DNS server) as options 1, 3 and 6 after the cookie, padded to
// BOOTP's 300 bytes, which a BOOTP client may require (RFC 1542 2.1). A boot
// file goes in siaddr and the file field, as BOOTP has it (RFC 951).
QByteArray bootpReplyTo(const QByteArray &xid, const QByteArray &chaddr, const QHostAddress &yiaddr,
                        const QHostAddress &netmask, const ReplyParts &parts = {});

// A DHCPDISCOVER from `chaddr` with `xid` that asks only for an offer, and
// for it as a broadcast, padded to BOOTP's 300 bytes: every server that hears
// it answers on the link.
QByteArray discover(const QByteArray &xid, const QByteArray &chaddr);

// What a server's reply to a client says of that server: a DHCPOFFER,
// DHCPACK or DHCPNAK (the value of its option 53), or a plain BOOTREPLY,
// which has none.
constexpr int bootpReply = 0;
struct ServerReply
{
    int type = bootpReply;
    QHostAddress server; // its option 54, when it has one
    QHostAddress yiaddr; // the address given, when not 0.0.0.0
    QByteArray chaddr;   // the client it is for, 6 bytes
};
// A BOOTREPLY with the whole fixed part and, where it has the cookie and an
// option 53, of one of those three types; nothing for anything else.
std::optional<ServerReply> serverReply(const QByteArray &datagram);

// Two upper-case hexadecimal digits a byte, joined by ':' (00:0C:29:AB:CD:EF).
QString hardwareAddressText(const QByteArray &address);

// Where `chaddr` stands among the recorded hardware addresses, counted from
// 1, so that 0 can say that it is not there.
int recordedPosition(const QList<QByteArray> &recorded, const QByteArray &chaddr);

// What a client says about itself in its host name (option 12) and vendor
// class (option 60), as lines of plain text ("主机名：cam-07"), or an empty
// text when it says neither. The texts come from any device on the network:
// invalid UTF-8, control and format characters (the bidirectional controls
// among them) and the line and paragraph separators show as U+FFFD, so that
// no text can seem to be another line or read backwards; each text is cut
// to clientTextLimit characters, the last of them an ellipsis.
QString clientDescription(const ClientMessage &message);
constexpr qsizetype clientTextLimit = 64;
// One such text (a host name, say) as it may be shown.
QString shownClientText(QByteArrayView value);

} // namespace dhcp

#endif // DHCP_DHCPMESSAGE_H
