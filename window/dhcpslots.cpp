// The receive loop and the window's DHCP slots: what arrives on the port is
// handed to dhcp::, and what it says goes into the registry and the table.

#include "netvane.h"
#include "ui_netvane.h"

#include "dhcp/dhcpmessage.h"
#include "otherservers.h"

#include <QBrush>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTextDocument>
#include <QUdpSocket>

void netVane::do_checkSocketReadyRead()
{
    // The waiting datagrams in arrival order, but at most a batch a call: under
    // a flood the socket never runs dry, and the window must still paint and
    // take clicks. What is left raises readyRead again on the next round of
    // the event loop.
    for (int n = 0; n < maxDatagramsPerCall && udpSocket->hasPendingDatagrams(); ++n) {
        QByteArray datagram(qMax<qint64>(udpSocket->pendingDatagramSize(), 0), Qt::Uninitialized);
        const qint64 read = udpSocket->readDatagram(datagram.data(), datagram.size());
        datagram.resize(qMax<qint64>(read, 0));
        // The window's own question to the other servers is no client.
        if (otherServers->isOwnQuestion(datagram))
            continue;
        qDebug() << "Recieve data";
        // While the link is away the label says why instead.
        if (!linkAway)
            ui->listenLabel->setText(tr("监听设备..."));
        // A BOOTP client's request may lack even the cookie, so it is told
        // apart first; without the cookie DHCP's tests would each complain.
        if (dhcp::isBootpRequest(datagram)) {
            recordClient(datagram, true);
            continue;
        }
        if (!dhcp::isBootRequest(datagram))
            continue;
        if (isDhcpRequest(datagram, dhcp::dhcpDiscover))
            recordClient(datagram, false);
        else if (isDhcpRequest(datagram, dhcp::dhcpRequest))
            answerRequest(datagram);
        else if (dhcp::isMessageOfTypeQuietly(datagram, dhcp::dhcpDecline))
            noteDecline(datagram);
        else if (dhcp::isMessageOfTypeQuietly(datagram, dhcp::dhcpRelease))
            noteRelease(datagram);
    }
}

void netVane::recordClient(const QByteArray &datagram, bool bootp)
{
    // A DHCPDISCOVER or a BOOTP client's request: a device that asks for an
    // address.
    const QByteArray chaddr = dhcp::clientHardwareAddress(datagram);
    const QByteArray xid = dhcp::transactionId(datagram);
    // A recorded client is looked up before the table is found full, so that
    // each of ten recorded clients can still be answered.
    if (const std::optional<int> row = recordedRow(chaddr)) {
        deviceList &record = deviceItem[*row];
        showClientDescription(*row, datagram, bootp);
        // A client that got no offer starts a new transaction, and ignores
        // any offer that does not carry its current xid. A device whose boot
        // ROM asks by BOOTP may ask by DHCP once its system runs.
        record.xid = xid;
        record.bootp = bootp;
        // The operator's address answers every DISCOVER: an offer that went
        // out while the client was not listening is not lost for good; a
        // BOOTP client asks until it is answered. An address still being
        // looked for on the link goes out once it is found free.
        if (addressChosen(record) && !outcomes[*row].check.running) {
            qDebug() << (bootp ? "BOOTP reply again:" : "offer again:") << record.ip.toString();
            if (sendReply(*row, record, offerType(record)) && !outcomes[*row].refused)
                showOffered(*row);
        }
        return;
    }
    const int n = int(deviceItem.size());
    if (n >= deviceRows) {
        qDebug() << "no list space";
        return;
    }
    qDebug() << "current list size:" << n;
    const QString mac = macAddressToString(chaddr);
    macItems[n]->setText(mac);
    showClientDescription(n, datagram, bootp);
    // Twenty editors look alike to a screen reader; the names tell them apart.
    ipEdits[n]->setAccessibleName(tr("IP地址 %1").arg(mac));
    maskEdits[n]->setAccessibleName(tr("子网掩码 %1").arg(mac));
    ui->tableWidget->setRowHidden(n, false);
    deviceItem.append(
        {n, chaddr, xid, QHostAddress("0.0.0.0"), QHostAddress(defaultNetmask), bootp});
    qDebug() << "MAC ADDRESS:" << deviceItem.last().chaddr;
    if (bootp)
        qDebug() << "BOOTP client";
}

void netVane::showClientDescription(int row, const QByteArray &datagram, bool bootp)
{
    // The client's own words are shown as plain text: a tool tip that looks
    // like HTML would otherwise be read as HTML.
    QString description = dhcp::clientDescription(datagram);
    if (bootp)
        description.prepend(description.isEmpty() ? "BOOTP" : "BOOTP\n");
    macItems[row]->setToolTip(description.isEmpty()
                                  ? QString()
                                  : Qt::convertFromPlainText(description, Qt::WhiteSpaceNormal));
}

void netVane::answerRequest(const QByteArray &datagram)
{
    const QByteArray chaddr = dhcp::clientHardwareAddress(datagram);
    const std::optional<int> row = recordedRow(chaddr);
    if (!row) {
        qDebug() << "List no this mac address";
        return;
    }
    const int k = *row;
    // A device that asked by BOOTP and requests by DHCP now, as a system
    // booted from a BOOTP boot ROM does, is answered by DHCP from now on.
    if (deviceItem.at(k).bootp) {
        deviceItem[k].bootp = false;
        outcomes[k].inUse.running = false;
        showClientDescription(k, datagram, false);
    }
    // The client chose another server's offer (RFC 2131 4.3.2): an answer
    // from here too would leave it with an address that server does not
    // know of.
    if (dhcp::namesAnotherServer(datagram)) {
        const QHostAddress server = dhcp::namedServer(datagram);
        const QHostAddress address = dhcp::requestedAddress(datagram);
        qDebug() << "request for another server, not answered:"
                 << QString(macAddressToString(chaddr) + ' ' + server.toString());
        showTakenElsewhere(
            k, address,
            tr("设备选择了另一DHCP服务器 %1 提供的地址 %2，本工具不应答这次请求。")
                .arg(server.toString(), address.isNull() ? "?" : address.toString()));
        return;
    }
    // Acknowledging before the operator chose an address would bind the
    // client to 0.0.0.0 for good; it asks again and is answered then.
    if (!addressChosen(deviceItem.at(k))) {
        qDebug() << "no address set, request not answered:" << macAddressToString(chaddr);
        return;
    }
    // The operator has set another address, which is still being looked for.
    if (outcomes[k].check.running) {
        qDebug() << "address being checked, request not answered:" << macAddressToString(chaddr);
        return;
    }
    // Each reply carries the xid of the message it answers (RFC 2131).
    deviceList answer = deviceItem.at(k);
    answer.xid = dhcp::transactionId(datagram);
    if (sendReply(k, answer, dhcp::dhcpAck) && !outcomes[k].refused)
        showStatus(k, Qt::darkGreen, tr("Set IP:") + answer.ip.toString());
}

void netVane::noteDecline(const QByteArray &datagram)
{
    // The client found its address taken (RFC 2131 4.4.1: it probes it with
    // ARP): it is not offered again until the operator sets another one.
    const std::optional<int> row = rowHolding(datagram, dhcp::declinedAddress(datagram));
    if (!row)
        return;
    deviceList &record = deviceItem[*row];
    const QString address = record.ip.toString(), mac = macAddressToString(record.chaddr);
    qDebug() << "address declined:" << QString(mac + ' ' + address);
    outcomes[*row].declined = record.ip;
    record.ip = QHostAddress("0.0.0.0");
    showStatus(*row, Qt::red, tr("地址冲突"),
               tr("设备 %1 发现 %2 已被网络上的其他设备使用，拒绝了它。请输入另一个地址。")
                   .arg(mac, address));
}

void netVane::noteRelease(const QByteArray &datagram)
{
    // The client gave its address back; it is given the same one when it
    // asks again.
    const std::optional<int> row = rowHolding(datagram, dhcp::releasedAddress(datagram));
    if (!row)
        return;
    const deviceList &record = deviceItem.at(*row);
    const QString address = record.ip.toString();
    qDebug() << "address released:" << QString(macAddressToString(record.chaddr) + ' ' + address);
    if (!outcomes[*row].refused && !outcomes[*row].check.running)
        showStatus(*row, Qt::black, tr("设备已释放地址"),
                   tr("设备交还了 %1；它再次请求时仍会得到此地址。").arg(address));
}

void netVane::showOtherServers()
{
    const QList<OtherServers::Server> &servers = otherServers->heard();
    if (servers.isEmpty()) {
        otherServerLabel->setText(" ");
        otherServerLabel->setToolTip(QString());
        return;
    }
    const QString first = servers.first().source.toString();
    otherServerLabel->setText(
        servers.size() == 1
            ? tr("另一DHCP服务器：%1").arg(first)
            : tr("另一DHCP服务器：%1 等%2个").arg(first, QString::number(servers.size())));
    // The newest first, each with what it last said.
    QStringList lines;
    for (const OtherServers::Server &server : servers) {
        const dhcp::ServerReply &reply = server.reply;
        const QString kind = reply.type == dhcp::dhcpOffer ? "DHCPOFFER"
                             : reply.type == dhcp::dhcpAck ? "DHCPACK"
                             : reply.type == dhcp::dhcpNak ? "DHCPNAK"
                                                           : "BOOTREPLY";
        QString line = server.source.toString();
        if (!reply.server.isNull() && reply.server != server.source)
            //: After a server's address in the tool tip: the identifier it named.
            line += tr("（服务器标识 %1）").arg(reply.server.toString());
        //: After a server's address: the kind of its reply, to a hardware address.
        line += tr("：%1 给 %2").arg(kind, macAddressToString(reply.chaddr));
        if (!reply.yiaddr.isNull())
            //: At the end of that line: the address the reply gave.
            line += tr("，地址 %1").arg(reply.yiaddr.toString());
        lines.append(line);
    }
    lines.append(
        tr("设备可能接受它的地址而不是这里设置的地址。请关闭它的DHCP服务，或把它移出这个网络。"));
    otherServerLabel->setToolTip(Qt::convertFromPlainText(lines.join('\n'), Qt::WhiteSpaceNormal));
}

void netVane::noteOtherServerReply(const QHostAddress &source, const dhcp::ServerReply &reply)
{
    const std::optional<int> row = recordedRow(reply.chaddr);
    if (!row)
        return;
    const QString mac = macAddressToString(reply.chaddr);
    qDebug() << "another server answered:" << QString(mac + ' ' + source.toString());
    const QString address = reply.yiaddr.isNull() ? "?" : reply.yiaddr.toString();
    switch (reply.type) {
    case dhcp::dhcpNak:
        showStatus(*row, Qt::red, tr("另一服务器拒绝"),
                   tr("另一DHCP服务器 %1 拒绝了设备 %2 的请求（DHCPNAK），设备会重新请求地址。")
                       .arg(source.toString(), mac));
        break;
    case dhcp::dhcpOffer:
        showTakenElsewhere(
            *row, reply.yiaddr,
            tr("另一DHCP服务器 %1 向设备 %2 提供了地址 %3。").arg(source.toString(), mac, address));
        break;
    default: // an ACK, or a BOOTREPLY, which is not acknowledged
        showTakenElsewhere(
            *row, reply.yiaddr,
            tr("设备 %1 从另一DHCP服务器 %2 得到了地址 %3。").arg(mac, source.toString(), address));
        break;
    }
}

void netVane::showTakenElsewhere(int row, const QHostAddress &address, const QString &detail)
{
    // The address it took fits the cell; which server, and what to do, the
    // tool tip says.
    showStatus(
        row, Qt::red, address.isNull() ? tr("另一服务器") : tr("他处：%1").arg(address.toString()),
        //: %1 is a sentence of what the other server did; this one follows it.
        tr("%1请关闭那台服务器的DHCP服务，或把它移出这个网络，再让设备重新请求。").arg(detail));
}

std::optional<int> netVane::rowHolding(const QByteArray &datagram, const QHostAddress &address)
{
    // A client names the server whose address it declines or gives back
    // (RFC 2131 4.4.4, 4.4.6); a message for another server, or about an
    // address this one did not give the client, is not ours.
    if (dhcp::namesAnotherServer(datagram))
        return std::nullopt;
    const std::optional<int> row = recordedRow(dhcp::clientHardwareAddress(datagram));
    if (!row || !addressChosen(deviceItem.at(*row)) || deviceItem.at(*row).ip != address)
        return std::nullopt;
    return row;
}

bool netVane::sendReply(int row, const deviceList &record, int dataType)
{
    const QByteArray reply =
        dataType == dhcp::bootpReply
            ? dhcp::bootpReplyTo(record.xid, record.chaddr, record.ip, record.netmask)
            : createDhcpReply(record, record.ip, dataType);
    const QString error = broadcastOnLink(udpSocket, listeningOn, reply, dhcp::clientPort);
    if (error.isEmpty())
        return true;
    qDebug() << "reply not sent:" << error;
    if (!outcomes[row].refused)
        showStatus(row, Qt::red, tr("回复未能发出"), error);
    return false;
}

int netVane::offerType(const deviceList &record)
{
    return record.bootp ? dhcp::bootpReply : dhcp::dhcpOffer;
}

std::optional<int> netVane::recordedRow(const QByteArray &chaddr)
{
    // The look-up slot counts from 1, so that 0 can say "not recorded".
    if (const int found = checkHaveMacAddress(deviceItem, chaddr))
        return found - 1;
    return std::nullopt;
}

bool netVane::addressChosen(const deviceList &record)
{
    return record.ip.toIPv4Address() != 0; // 0.0.0.0 until set-address stores one
}

bool netVane::isDhcpRequest(QByteArray datagram, int dataType)
{
    return dhcp::isMessageOfType(datagram, dataType);
}

QByteArray netVane::createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType)
{
    return dhcp::reply(dataType, dev_Item.xid, dev_Item.chaddr, offeredIp, dev_Item.netmask);
}

QString netVane::macAddressToString(QByteArray macAddress)
{
    return dhcp::hardwareAddressText(macAddress);
}

int netVane::checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr)
{
    QList<QByteArray> recorded;
    for (const deviceList &record : Item)
        recorded.append(record.chaddr);
    return dhcp::recordedPosition(recorded, chaddr);
}
