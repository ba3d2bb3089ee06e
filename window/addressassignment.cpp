#include "netvane.h"
#include "ui_netvane.h"

#include "dhcp/dhcpmessage.h"

#include <QBrush>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableWidgetItem>

#include <optional>

namespace {

// Four groups of one to three digits, each read as a decimal number of at
// most 255, composed with the first group in the most significant byte.
// Qt 6.4's QHostAddress reads a group that starts with 0 as octal, yet the
// row editors make operators type three digits a group ("192.168.008.010"),
// so the groups are read here, in decimal, whatever Qt version is in use.
std::optional<quint32> dottedQuadValue(const QString &text)
{
    static const QRegularExpression dottedQuad(R"(^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$)");
    const QRegularExpressionMatch match = dottedQuad.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    quint32 value = 0;
    for (int group = 1; group <= 4; ++group) {
        const uint octet = match.capturedView(group).toUInt(nullptr, 10);
        if (octet > 255)
            return std::nullopt;
        value = value << 8 | octet;
    }
    return value;
}

} // namespace

void netVane::onClickedSetAddressPort(bool status_1)
{
    Q_UNUSED(status_1)
    if (deviceItem.isEmpty()) {
        ui->listenLabel->setText("还未发现有效设备");
        return;
    }
    for (int i = 0; i < deviceItem.size(); ++i) {
        const QString ipText = ipEdits[i]->text();
        const QString maskText = maskEdits[i]->text();
        const bool ipUsable = isIpTextAvaliable(ipText);
        if (!ipUsable || !isValidSubnetMask(maskText)) {
            // The record keeps what an earlier press stored; nothing is sent.
            qDebug() << "ip is not right";
            statusItems[i]->setForeground(QBrush(Qt::red, Qt::SolidPattern));
            statusItems[i]->setText(ipUsable ? "请输入正确netmask" : "请输入正确IP");
            continue;
        }
        const QHostAddress address(removeLeadingZeros(ipText));
        qDebug() << "ip is right:" << ipText;
        qDebug() << "ip host address:" << address.toString();
        deviceItem[i].ip = address;
        deviceItem[i].netmask = QHostAddress(maskText);
        broadcastReply(deviceItem.at(i), dhcp::dhcpOffer);
        showOffered(i);
    }
}

void netVane::showOffered(int row)
{
    // Black until the client's request is acknowledged.
    statusItems[row]->setForeground(QBrush(Qt::black, Qt::SolidPattern));
    statusItems[row]->setText("Set IP:" + deviceItem.at(row).ip.toString());
}

bool netVane::isIpTextAvaliable(QString text)
{
    const std::optional<quint32> address = dottedQuadValue(text);
    return address && *address != 0;
}

QString netVane::removeLeadingZeros(QString ip)
{
    static const QRegularExpression leadingZeros("^0+");
    QStringList groups = ip.split('.', Qt::KeepEmptyParts, Qt::CaseSensitive);
    for (QString &group : groups) {
        group.remove(leadingZeros);
        if (group.isEmpty())
            group = "0";
    }
    return groups.join('.');
}

bool netVane::isValidSubnetMask(QString subnetMask)
{
    const std::optional<quint32> mask = dottedQuadValue(subnetMask);
    if (!mask)
        return false;
    // Contiguous: the zero bits below the ones form one run down to bit 0,
    // so their complement plus one is a single bit (or 0 for 255.255.255.255).
    const quint32 hostBits = ~*mask;
    return (hostBits & (hostBits + 1)) == 0;
}
