#include "dhcp/dhcpmessage.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDebug>
#include <QStringList>

namespace {

void appendByte(QByteArray &message, quint8 value)
{
    message.append(char(value));
}

void appendAddress(QByteArray &message, quint32 address)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        appendByte(message, quint8(address >> shift));
}

// Option 53, the DHCP message type.
void appendMessageType(QByteArray &message, quint8 type)
{
    appendByte(message, dhcp::optionMessageType);
    appendByte(message, 1);
    appendByte(message, type);
}

// A four-byte option: code, length 4, the value most significant byte first.
void appendAddressOption(QByteArray &message, quint8 code, quint32 value)
{
    appendByte(message, code);
    appendByte(message, 4);
    appendAddress(message, value);
}

// Walks one area of options, calling visit(code, value) for each until it
// returns true (then the walk returns true) or the area ends. Every read
// stays inside the area: a declared length that runs past its end is cut
// short, a code byte with no length byte ends the walk.
template <typename Visit> bool walkArea(QByteArrayView options, Visit &visit)
{
    using namespace dhcp;
    qsizetype p = 0;
    while (p < options.size()) {
        const quint8 code = quint8(options[p]);
        if (code == optionEnd)
            return false;
        if (code == optionPad) {
            ++p;
            continue;
        }
        if (p + 1 == options.size())
            return false;
        const qsizetype length = quint8(options[p + 1]);
        if (visit(code, options.sliced(p + 2, qMin(length, options.size() - p - 2))))
            return true;
        p += length + 2;
    }
    return false;
}

// Walks the options of a datagram as RFC 2132 9.3 reads them: those after
// the cookie, then, where the first option 52 there says so, those in the
// file field and then those in the sname field, each area to its own END.
// A datagram too short for an options area has none.
template <typename Visit> bool walkOptions(const QByteArray &datagram, Visit visit)
{
    using namespace dhcp;
    if (datagram.size() < optionsOffset)
        return false;
    const QByteArrayView whole(datagram);
    bool overloadSeen = false;
    quint8 overload = 0;
    auto visitMain = [&](quint8 code, QByteArrayView value) {
        if (code == optionOverload && !overloadSeen) {
            overloadSeen = true;
            if (value.size() == 1)
                overload = quint8(value[0]);
        }
        return visit(code, value);
    };
    if (walkArea(whole.sliced(optionsOffset), visitMain))
        return true;
    if ((overload & overloadFile) && walkArea(whole.sliced(fileOffset, fileLength), visit))
        return true;
    return (overload & overloadSname) && walkArea(whole.sliced(snameOffset, snameLength), visit);
}

// The four bytes at `offset`, most significant first; the caller sees that
// they are there.
quint32 addressAt(QByteArrayView bytes, qsizetype offset)
{
    quint32 address = 0;
    for (qsizetype i = offset; i < offset + 4; ++i)
        address = address << 8 | quint8(bytes[i]);
    return address;
}

// Keeps the address of the first of an option, when it holds one.
void firstAddress(bool &seen, QHostAddress &address, QByteArrayView value)
{
    if (seen)
        return;
    seen = true;
    if (value.size() == 4)
        address.setAddress(addressAt(value, 0));
}

// Keeps the value of the first of an option.
void firstValue(bool &seen, QByteArray &kept, QByteArrayView value)
{
    if (!seen)
        kept = value.toByteArray();
    seen = true;
}

// Whether a user class (option 77) says iPXE: iPXE sends the bare text, not
// the length-prefixed list of RFC 3004, which is read too.
bool saysIpxe(QByteArrayView value)
{
    if (value == "iPXE")
        return true;
    for (qsizetype p = 0; p < value.size();) {
        const qsizetype length = quint8(value[p]);
        if (p + 1 + length > value.size())
            return false;
        if (value.sliced(p + 1, length) == "iPXE")
            return true;
        p += 1 + length;
    }
    return false;
}

bool hasCookie(const QByteArray &datagram)
{
    using namespace dhcp;
    return datagram.size() >= optionsOffset &&
           QByteArrayView(datagram).sliced(cookieOffset, cookieLength) ==
               QByteArrayView(magicCookie, cookieLength);
}

// The fixed part of a message and the cookie: the options follow.
QByteArray fixedPart(quint8 op, const QByteArray &xid, quint16 flags, quint32 yiaddr,
                     const QByteArray &chaddr, quint32 siaddr = 0,
                     const QByteArray &file = QByteArray())
{
    using namespace dhcp;
    QByteArray message;
    appendByte(message, op);
    appendByte(message, htypeEthernet);
    appendByte(message, quint8(hardwareAddressLength));
    appendByte(message, 0); // hops
    message.append(xid);
    message.append(2, '\0'); // secs
    appendByte(message, quint8(flags >> 8));
    appendByte(message, quint8(flags));
    appendAddress(message, 0);      // ciaddr
    appendAddress(message, yiaddr); // a null address gives 0
    appendAddress(message, siaddr);
    appendAddress(message, 0); // giaddr
    message.append(chaddr);
    message.append(chaddrFieldLength - hardwareAddressLength + snameLength, '\0');
    message.append(file);
    message.append(fileLength - file.size(), '\0');
    message.append(magicCookie, cookieLength);
    return message;
}

} // namespace

dhcp::ClientMessage dhcp::readClientMessage(const QByteArray &datagram)
{
    ClientMessage message;
    if (datagram.size() < cookieOffset || quint8(datagram.at(opOffset)) != bootRequest)
        return message;
    message.xid = datagram.mid(xidOffset, xidLength);
    message.chaddr = datagram.mid(chaddrOffset, hardwareAddressLength);
    if (const quint32 ciaddr = addressAt(datagram, ciaddrOffset))
        message.ciaddr = QHostAddress(ciaddr);
    // Only an Ethernet address fits the row, the replies and the address
    // check; any other kind, or a length of 0, would make every such
    // client one device.
    if (quint8(datagram.at(htypeOffset)) != htypeEthernet ||
        quint8(datagram.at(hlenOffset)) != hardwareAddressLength) {
        message.kind = ClientMessage::NotEthernet;
        return message;
    }
    const bool cookie = hasCookie(datagram);
    // The first of each option is the one that counts.
    bool typed = false, requestedSeen = false, serverSeen = false, hostNameSeen = false,
         vendorClassSeen = false, parametersSeen = false, sizeSeen = false, userClassSeen = false,
         architectureSeen = false;
    ClientAsks &asks = message.asks;
    if (cookie) {
        walkOptions(datagram, [&](quint8 code, QByteArrayView value) {
            switch (code) {
            case optionMessageType:
                typed = true;
                if (value.size() == 1)
                    message.types.set(quint8(value[0]));
                break;
            case optionRequestedAddress:
                firstAddress(requestedSeen, message.requested, value);
                break;
            case optionServerIdentifier:
                firstAddress(serverSeen, message.server, value);
                break;
            case optionHostName:
                firstValue(hostNameSeen, message.hostName, value);
                break;
            case optionVendorClass:
                firstValue(vendorClassSeen, message.vendorClass, value);
                break;
            case optionParameterList:
                firstValue(parametersSeen, asks.parameters, value);
                break;
            case optionMaxMessageSize:
                if (!sizeSeen && value.size() == 2) {
                    const int size = quint8(value[0]) << 8 | quint8(value[1]);
                    if (size >= minimumMaxMessageSize)
                        asks.maxMessageSize = size;
                }
                sizeSeen = true;
                break;
            case optionUserClass:
                if (!userClassSeen)
                    asks.ipxe = saysIpxe(value);
                userClassSeen = true;
                break;
            case optionClientArchitecture:
                if (!architectureSeen && value.size() >= 2)
                    asks.architecture = quint8(value[0]) << 8 | quint8(value[1]);
                architectureSeen = true;
                break;
            default:
                break;
            }
            return false;
        });
    }
    asks.pxe = message.vendorClass.startsWith("PXEClient");
    // RFC 951's vendor area, without the cookie, is the device's own; with
    // it, an option 53 of any value makes the message DHCP.
    if (!typed)
        message.kind = ClientMessage::Bootp;
    else if (message.types.test(dhcpDiscover))
        message.kind = ClientMessage::Discover;
    else if (message.types.test(dhcpRequest))
        message.kind = ClientMessage::Request;
    else if (message.types.test(dhcpDecline))
        message.kind = ClientMessage::Decline;
    else if (message.types.test(dhcpRelease))
        message.kind = ClientMessage::Release;
    else
        message.kind = ClientMessage::OtherType;
    return message;
}

bool dhcp::ClientMessage::namesAnotherServer(const QHostAddress &ours) const
{
    return !server.isNull() && server != ours;
}

QString dhcp::shownClientText(QByteArrayView value)
{
    QString text = QString::fromUtf8(value);
    for (QChar &c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            c = QChar::ReplacementCharacter;
            break;
        default:
            break;
        }
    }
    if (text.size() > dhcp::clientTextLimit) {
        qsizetype keep = dhcp::clientTextLimit - 1;
        if (text.at(keep - 1).isHighSurrogate())
            --keep;
        text = text.left(keep) + QChar(0x2026);
    }
    return text;
}

QString dhcp::clientDescription(const ClientMessage &message)
{
    QStringList lines;
    if (!message.hostName.isEmpty())
        lines.append(QCoreApplication::translate("dhcp", "主机名：%1")
                         .arg(shownClientText(message.hostName)));
    if (!message.vendorClass.isEmpty())
        lines.append(QCoreApplication::translate("dhcp", "厂商类别：%1")
                         .arg(shownClientText(message.vendorClass)));
    return lines.join('\n');
}

bool dhcp::isMessageOfType(const QByteArray &datagram, int type)
{
    if (!hasCookie(datagram)) {
        qDebug() << "Invalid DHCP Magic Cookie!";
        return false;
    }
    // An option 53 of another value does not end the walk: a later one counts too.
    return walkOptions(datagram, [type](quint8 code, QByteArrayView value) {
        return code == optionMessageType && value.size() == 1 && quint8(value[0]) == type;
    });
}

QHostAddress dhcp::identifierFor(ServerAddresses servers, const QHostAddress &local)
{
    return servers == ServerAddresses::ThisMachine ? local : QHostAddress(serverIdentifier);
}

namespace {

// The name in the file field, when it fits there with its NUL.
QByteArray fileField(const dhcp::ReplyParts &parts)
{
    return parts.bootFile.size() < dhcp::fileLength ? parts.bootFile : QByteArray();
}

quint32 siaddrOf(const dhcp::ReplyParts &parts)
{
    return parts.bootFile.isEmpty() ? 0 : parts.local.toIPv4Address();
}

// Options 3 and 6, which only the fixed addresses have.
void appendServerAddresses(QByteArray &message, const dhcp::ReplyParts &parts)
{
    using namespace dhcp;
    if (parts.servers != ServerAddresses::Fixed)
        return;
    appendAddressOption(message, optionRouter, router);
    appendAddressOption(message, optionDnsServer, serverIdentifier);
}

// A text option of 1 to 255 bytes; none for an empty value.
void appendTextOption(QByteArray &message, quint8 code, const QByteArray &value)
{
    if (value.isEmpty() || value.size() > 255)
        return;
    appendByte(message, code);
    appendByte(message, quint8(value.size()));
    message.append(value);
}

} // namespace

QByteArray dhcp::reply(int type, const QByteArray &xid, const QByteArray &chaddr,
                       const QHostAddress &yiaddr, const QHostAddress &netmask,
                       const ReplyParts &parts)
{
    const QByteArray file = fileField(parts);
    QByteArray reply =
        fixedPart(bootReply, xid, 0, yiaddr.toIPv4Address(), chaddr, siaddrOf(parts), file);
    reply.reserve(minimumMaxMessageSize);
    appendMessageType(reply, quint8(type));
    appendAddressOption(reply, optionServerIdentifier,
                        identifierFor(parts.servers, parts.local).toIPv4Address());
    appendAddressOption(reply, optionLeaseTime, infiniteLease);
    appendAddressOption(reply, optionSubnetMask, netmask.toIPv4Address());
    appendServerAddresses(reply, parts);
    if (!parts.bootFile.isEmpty()) {
        const ClientAsks &asks = parts.asks;
        const QByteArray pxe = asks.pxe ? QByteArray("PXEClient") : QByteArray();
        // Option 57 counts the IP and UDP headers in, as the 576 bytes
        // every host takes do; a client that counts without them loses
        // nothing but room.
        const qsizetype longest =
            (asks.maxMessageSize ? asks.maxMessageSize : minimumMaxMessageSize) - ipUdpHeaders;
        // END, and option 60, without which a PXE ROM takes no reply, have
        // their room first; then option 67, which is all a client has of a
        // name too long for the file field; option 66 what is left (siaddr
        // says the same).
        qsizetype room = longest - 1 - (pxe.isEmpty() ? 0 : 2 + pxe.size()) - reply.size();
        const QByteArray server = parts.local.toString().toLatin1();
        const bool fileOption = (asks.asksFor(optionBootFile) || file.isEmpty()) &&
                                parts.bootFile.size() <= 255 && 2 + parts.bootFile.size() <= room;
        if (fileOption)
            room -= 2 + parts.bootFile.size();
        const bool serverOption = asks.asksFor(optionTftpServer) && 2 + server.size() <= room;
        if (serverOption)
            appendTextOption(reply, optionTftpServer, server);
        if (fileOption)
            appendTextOption(reply, optionBootFile, parts.bootFile);
        if (!fileOption && file.isEmpty())
            qDebug() << "boot file too long for this client's reply:" << parts.bootFile.size()
                     << "bytes";
        appendTextOption(reply, optionVendorClass, pxe);
    }
    appendByte(reply, optionEnd);
    if (!parts.bootFile.isEmpty() && reply.size() < bootpMinimumLength)
        reply.append(bootpMinimumLength - reply.size(), '\0');
    return reply;
}

QByteArray dhcp::nak(const QByteArray &xid, const QByteArray &chaddr,
                     const QHostAddress &identifier)
{
    QByteArray nak = fixedPart(bootReply, xid, 0, 0, chaddr);
    appendMessageType(nak, dhcpNak);
    appendAddressOption(nak, optionServerIdentifier, identifier.toIPv4Address());
    appendByte(nak, optionEnd);
    return nak;
}

QByteArray dhcp::bootpReplyTo(const QByteArray &xid, const QByteArray &chaddr,
                              const QHostAddress &yiaddr, const QHostAddress &netmask,
                              const ReplyParts &parts)
{
    // No lease, server identifier or message type: those are DHCP's.
    QByteArray reply = fixedPart(bootReply, xid, 0, yiaddr.toIPv4Address(), chaddr, siaddrOf(parts),
                                 fileField(parts));
    reply.reserve(bootpMinimumLength);
    appendAddressOption(reply, optionSubnetMask, netmask.toIPv4Address());
    appendServerAddresses(reply, parts);
    appendByte(reply, optionEnd);
    reply.append(bootpMinimumLength - reply.size(), '\0');
    return reply;
}

QByteArray dhcp::discover(const QByteArray &xid, const QByteArray &chaddr)
{
    QByteArray discover = fixedPart(bootRequest, xid, broadcastFlag, 0, chaddr);
    appendMessageType(discover, dhcpDiscover);
    appendByte(discover, optionEnd);
    discover.append(bootpMinimumLength - discover.size(), '\0');
    return discover;
}

std::optional<dhcp::ServerReply> dhcp::serverReply(const QByteArray &datagram)
{
    if (datagram.size() < cookieOffset || quint8(datagram.at(opOffset)) != bootReply)
        return std::nullopt;
    ServerReply reply;
    reply.type = bootpReply;
    if (hasCookie(datagram)) {
        bool typed = false, serverSeen = false;
        walkOptions(datagram, [&](quint8 code, QByteArrayView value) {
            if (code == optionMessageType && !typed) {
                typed = true;
                if (value.size() == 1)
                    reply.type = quint8(value[0]);
            } else if (code == optionServerIdentifier) {
                firstAddress(serverSeen, reply.server, value);
            }
            return typed && serverSeen;
        });
        if (typed && reply.type != dhcpOffer && reply.type != dhcpAck && reply.type != dhcpNak)
            return std::nullopt;
    }
    if (const quint32 yiaddr = addressAt(datagram, yiaddrOffset))
        reply.yiaddr = QHostAddress(yiaddr);
    reply.chaddr = datagram.mid(chaddrOffset, hardwareAddressLength);
    return reply;
}

QString dhcp::hardwareAddressText(const QByteArray &address)
{
    return QString::fromLatin1(address.toHex(':').toUpper());
}

int dhcp::recordedPosition(const QList<QByteArray> &recorded, const QByteArray &chaddr)
{
    const qsizetype index = recorded.indexOf(chaddr);
    return index < 0 ? 0 : int(index) + 1;
}
