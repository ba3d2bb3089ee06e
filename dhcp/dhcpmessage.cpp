#include "dhcp/dhcpmessage.h"
#include "window/netvane.h"

#include <QByteArrayView>
#include <QDebug>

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

} // namespace

bool netVane::isDhcpRequest(QByteArray datagram, int dataType)
{
    using namespace dhcp;
    if (datagram.mid(cookieOffset, cookieLength) != QByteArrayView(magicCookie, cookieLength)) {
        qDebug() << "Invalid DHCP Magic Cookie!";
        return false;
    }

    // Every read stays below options.size(): a declared length that runs past
    // the end is cut short, a code byte with no length byte ends the walk.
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
        const QByteArrayView value = options.sliced(p + 2, qMin(length, options.size() - p - 2));
        if (code == optionMessageType && value.size() == 1 && quint8(value[0]) == dataType)
            return true;
        p += length + 2;
    }
    return false;
}

QByteArray netVane::createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType)
{
    using namespace dhcp;
    QByteArray reply;
    reply.reserve(replyLength);
    appendByte(reply, bootReply);
    appendByte(reply, htypeEthernet);
    appendByte(reply, quint8(hardwareAddressLength));
    appendByte(reply, 0); // hops
    reply.append(dev_Item.xid);
    reply.append(4, '\0');                           // secs, flags (broadcast bit clear)
    appendAddress(reply, 0);                         // ciaddr
    appendAddress(reply, offeredIp.toIPv4Address()); // yiaddr; a null address gives 0
    appendAddress(reply, 0);                         // siaddr
    appendAddress(reply, 0);                         // giaddr
    reply.append(dev_Item.chaddr);
    reply.append(chaddrFieldLength - hardwareAddressLength + snameLength + fileLength, '\0');
    reply.append(magicCookie, cookieLength);

    appendByte(reply, optionMessageType);
    appendByte(reply, 1);
    appendByte(reply, quint8(dataType));
    appendAddressOption(reply, optionServerIdentifier, serverIdentifier);
    appendAddressOption(reply, optionLeaseTime, infiniteLease);
    appendAddressOption(reply, optionSubnetMask, dev_Item.netmask.toIPv4Address());
    appendAddressOption(reply, optionRouter, router);
    appendAddressOption(reply, optionDnsServer, serverIdentifier);
    appendByte(reply, optionEnd);
    return reply;
}
