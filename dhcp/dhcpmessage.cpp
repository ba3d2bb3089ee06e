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

// A four-byte option: code, length 4, the value most significant byte first.
void appendAddressOption(QByteArray &message, quint8 code, quint32 value)
{
    appendByte(message, code);
    appendByte(message, 4);
    appendAddress(message, value);
}

// Walks the options of a datagram, calling visit(code, value) for each until
// it returns true (then the walk returns true) or the options end. Every read
// stays below options.size(): a datagram too short for an options area has
// none, a declared length that runs past the end is cut short, a code byte
// with no length byte ends the walk.
template <typename Visit> bool walkOptions(const QByteArray &datagram, Visit visit)
{
    using namespace dhcp;
    if (datagram.size() < optionsOffset)
        return false;
    const QByteArrayView options = QByteArrayView(datagram).sliced(optionsOffset);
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

// The four bytes at `offset`, most significant first; the caller sees that
// they are there.
quint32 addressAt(QByteArrayView bytes, qsizetype offset)
{
    quint32 address = 0;
    for (qsizetype i = offset; i < offset + 4; ++i)
        address = address << 8 | quint8(bytes[i]);
    return address;
}

bool hasCookie(const QByteArray &datagram)
{
    using namespace dhcp;
    return datagram.mid(cookieOffset, cookieLength) == QByteArrayView(magicCookie, cookieLength);
}

// The first option `code`, when it holds one address.
QHostAddress addressOption(const QByteArray &datagram, quint8 code)
{
    QHostAddress address;
    if (!hasCookie(datagram))
        return address;
    walkOptions(datagram, [&](quint8 found, QByteArrayView value) {
        if (found != code)
            return false;
        if (value.size() == 4)
            address.setAddress(addressAt(value, 0));
        return true;
    });
    return address;
}

// The fixed part of a message and the cookie: the options follow.
QByteArray fixedPart(quint8 op, const QByteArray &xid, quint16 flags, quint32 yiaddr,
                     const QByteArray &chaddr)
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
    appendAddress(message, 0);      // siaddr
    appendAddress(message, 0);      // giaddr
    message.append(chaddr);
    message.append(chaddrFieldLength - hardwareAddressLength + snameLength + fileLength, '\0');
    message.append(magicCookie, cookieLength);
    return message;
}

// A text from the network as it may be shown.
QString shownClientText(QByteArrayView value)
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

} // namespace

QString dhcp::clientDescription(const QByteArray &datagram)
{
    if (!hasCookie(datagram))
        return QString();
    QByteArrayView hostName, vendorClass;
    bool hostNameFound = false, vendorClassFound = false;
    walkOptions(datagram, [&](quint8 code, QByteArrayView value) {
        if (code == optionHostName && !hostNameFound) {
            hostName = value;
            hostNameFound = true;
        } else if (code == optionVendorClass && !vendorClassFound) {
            vendorClass = value;
            vendorClassFound = true;
        }
        return hostNameFound && vendorClassFound;
    });
    QStringList lines;
    if (!hostName.isEmpty())
        lines.append(
            QCoreApplication::translate("dhcp", "主机名：%1").arg(shownClientText(hostName)));
    if (!vendorClass.isEmpty())
        lines.append(
            QCoreApplication::translate("dhcp", "厂商类别：%1").arg(shownClientText(vendorClass)));
    return lines.join('\n');
}

bool dhcp::isBootRequest(const QByteArray &datagram)
{
    return datagram.size() >= optionsOffset && quint8(datagram.at(opOffset)) == bootRequest;
}

bool dhcp::isBootpRequest(const QByteArray &datagram)
{
    if (datagram.size() < cookieOffset || quint8(datagram.at(opOffset)) != bootRequest ||
        quint8(datagram.at(htypeOffset)) != htypeEthernet ||
        quint8(datagram.at(hlenOffset)) != hardwareAddressLength)
        return false;
    // RFC 951's vendor area, without the cookie, is the device's own.
    if (!hasCookie(datagram))
        return true;
    return !walkOptions(datagram,
                        [](quint8 code, QByteArrayView) { return code == optionMessageType; });
}

QByteArray dhcp::clientHardwareAddress(const QByteArray &datagram)
{
    return datagram.mid(chaddrOffset, hardwareAddressLength);
}

QByteArray dhcp::transactionId(const QByteArray &datagram)
{
    return datagram.mid(xidOffset, xidLength);
}

bool dhcp::isMessageOfType(const QByteArray &datagram, int type)
{
    if (!hasCookie(datagram)) {
        qDebug() << "Invalid DHCP Magic Cookie!";
        return false;
    }
    return isMessageOfTypeQuietly(datagram, type);
}

bool dhcp::isMessageOfTypeQuietly(const QByteArray &datagram, int type)
{
    // An option 53 of another value does not end the walk: a later one counts too.
    return hasCookie(datagram) && walkOptions(datagram, [type](quint8 code, QByteArrayView value) {
               return code == optionMessageType && value.size() == 1 && quint8(value[0]) == type;
           });
}

QHostAddress dhcp::declinedAddress(const QByteArray &datagram)
{
    return addressOption(datagram, optionRequestedAddress);
}

QHostAddress dhcp::requestedAddress(const QByteArray &datagram)
{
    const QHostAddress requested = addressOption(datagram, optionRequestedAddress);
    return requested.isNull() ? releasedAddress(datagram) : requested;
}

QHostAddress dhcp::namedServer(const QByteArray &datagram)
{
    return addressOption(datagram, optionServerIdentifier);
}

bool dhcp::namesAnotherServer(const QByteArray &datagram)
{
    const QHostAddress server = namedServer(datagram);
    return !server.isNull() && server != QHostAddress(serverIdentifier);
}

QHostAddress dhcp::releasedAddress(const QByteArray &datagram)
{
    if (datagram.size() < ciaddrOffset + 4)
        return {};
    const quint32 ciaddr = addressAt(datagram, ciaddrOffset);
    return ciaddr ? QHostAddress(ciaddr) : QHostAddress();
}

QByteArray dhcp::reply(int type, const QByteArray &xid, const QByteArray &chaddr,
                       const QHostAddress &yiaddr, const QHostAddress &netmask)
{
    QByteArray reply = fixedPart(bootReply, xid, 0, yiaddr.toIPv4Address(), chaddr);
    reply.reserve(replyLength);
    appendByte(reply, optionMessageType);
    appendByte(reply, 1);
    appendByte(reply, quint8(type));
    appendAddressOption(reply, optionServerIdentifier, serverIdentifier);
    appendAddressOption(reply, optionLeaseTime, infiniteLease);
    appendAddressOption(reply, optionSubnetMask, netmask.toIPv4Address());
    appendAddressOption(reply, optionRouter, router);
    appendAddressOption(reply, optionDnsServer, serverIdentifier);
    appendByte(reply, optionEnd);
    return reply;
}

QByteArray dhcp::bootpReplyTo(const QByteArray &xid, const QByteArray &chaddr,
                              const QHostAddress &yiaddr, const QHostAddress &netmask)
{
    // No lease, server identifier or message type: those are DHCP's.
    QByteArray reply = fixedPart(bootReply, xid, 0, yiaddr.toIPv4Address(), chaddr);
    reply.reserve(bootpMinimumLength);
    appendAddressOption(reply, optionSubnetMask, netmask.toIPv4Address());
    appendAddressOption(reply, optionRouter, router);
    appendAddressOption(reply, optionDnsServer, serverIdentifier);
    appendByte(reply, optionEnd);
    reply.append(bootpMinimumLength - reply.size(), '\0');
    return reply;
}

QByteArray dhcp::discover(const QByteArray &xid, const QByteArray &chaddr)
{
    QByteArray discover = fixedPart(bootRequest, xid, broadcastFlag, 0, chaddr);
    appendByte(discover, optionMessageType);
    appendByte(discover, 1);
    appendByte(discover, dhcpDiscover);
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
        bool typed = false;
        walkOptions(datagram, [&](quint8 code, QByteArrayView value) {
            if (code != optionMessageType)
                return false;
            typed = true;
            if (value.size() == 1)
                reply.type = quint8(value[0]);
            return true;
        });
        if (typed && reply.type != dhcpOffer && reply.type != dhcpAck && reply.type != dhcpNak)
            return std::nullopt;
        reply.server = namedServer(datagram);
    }
    if (const quint32 yiaddr = addressAt(datagram, yiaddrOffset))
        reply.yiaddr = QHostAddress(yiaddr);
    reply.chaddr = clientHardwareAddress(datagram);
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
