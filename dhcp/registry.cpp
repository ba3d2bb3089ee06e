#include "dhcp/dhcpmessage.h"
#include "ui_netvane.h"
#include "window/netvane.h"

#include <QBrush>
#include <QDebug>
#include <QLineEdit>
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
        qDebug() << "Recieve data";
        ui->listenLabel->setText("监听设备...");
        if (datagram.size() < dhcp::optionsOffset ||
            quint8(datagram.at(dhcp::opOffset)) != dhcp::bootRequest)
            continue;
        if (isDhcpRequest(datagram, dhcp::dhcpDiscover))
            recordDiscover(datagram);
        else if (isDhcpRequest(datagram, dhcp::dhcpRequest))
            answerRequest(datagram);
    }
}

void netVane::recordDiscover(const QByteArray &datagram)
{
    const QByteArray chaddr = datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength);
    const QByteArray xid = datagram.mid(dhcp::xidOffset, dhcp::xidLength);
    // A recorded client is looked up before the table is found full, so that
    // each of ten recorded clients can still be answered.
    if (const int found = checkHaveMacAddress(deviceItem, chaddr)) {
        deviceList &record = deviceItem[found - 1];
        showClientDescription(found - 1, datagram);
        // A client that got no offer starts a new transaction, and ignores
        // any offer that does not carry its current xid.
        record.xid = xid;
        // The operator's address answers every DISCOVER: an offer that went
        // out while the client was not listening is not lost for good.
        if (record.ip.toIPv4Address() != 0) {
            qDebug() << "offer again:" << record.ip.toString();
            broadcastReply(record, dhcp::dhcpOffer);
            showOffered(found - 1);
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
    showClientDescription(n, datagram);
    // Twenty editors look alike to a screen reader; the names tell them apart.
    ipEdits[n]->setAccessibleName("IP地址 " + mac);
    maskEdits[n]->setAccessibleName("子网掩码 " + mac);
    ui->tableWidget->setRowHidden(n, false);
    deviceItem.append({n, chaddr, xid, QHostAddress("0.0.0.0"), QHostAddress(defaultNetmask)});
    qDebug() << "MAC ADDRESS:" << deviceItem.last().chaddr;
}

void netVane::showClientDescription(int row, const QByteArray &datagram)
{
    // The client's own words are shown as plain text: a tool tip that looks
    // like HTML would otherwise be read as HTML.
    const QString description = dhcp::clientDescription(datagram);
    macItems[row]->setToolTip(description.isEmpty()
                                  ? QString()
                                  : Qt::convertFromPlainText(description, Qt::WhiteSpaceNormal));
}

void netVane::answerRequest(const QByteArray &datagram)
{
    const QByteArray chaddr = datagram.mid(dhcp::chaddrOffset, dhcp::hardwareAddressLength);
    const int found = checkHaveMacAddress(deviceItem, chaddr);
    if (!found) {
        qDebug() << "List no this mac address";
        return;
    }
    const int k = found - 1;
    // Acknowledging before the operator chose an address would bind the
    // client to 0.0.0.0 for good; it asks again and is answered then.
    if (deviceItem.at(k).ip.toIPv4Address() == 0) {
        qDebug() << "no address set, request not answered:" << macAddressToString(chaddr);
        return;
    }
    // Each reply carries the xid of the message it answers (RFC 2131).
    deviceList answer = deviceItem.at(k);
    answer.xid = datagram.mid(dhcp::xidOffset, dhcp::xidLength);
    broadcastReply(answer, dhcp::dhcpAck);
    statusItems[k]->setForeground(QBrush(Qt::darkGreen, Qt::SolidPattern));
}

void netVane::broadcastReply(const deviceList &record, int dataType)
{
    // The send's result is not looked at: a lost reply is asked for again.
    broadcastOnLink(udpSocket, listeningOn, createDhcpReply(record, record.ip, dataType),
                    dhcp::clientPort);
}

QString netVane::macAddressToString(QByteArray macAddress)
{
    // Two upper-case hexadecimal digits a byte, joined by ':' (00:0C:29:AB:CD:EF).
    return QString::fromLatin1(macAddress.toHex(':').toUpper());
}

int netVane::checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr)
{
    // 1-based, so that 0 can say "not recorded".
    for (int i = 0; i < Item.size(); ++i) {
        if (Item.at(i).chaddr == chaddr)
            return i + 1;
    }
    return 0;
}
