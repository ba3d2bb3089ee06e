#include "netvane.h"
#include "ui_netvane.h"

#include "dhcp/dhcpmessage.h"
#include "neighbours.h"

#include <QBrush>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QStringList>
#include <QTableWidgetItem>
#include <QTimer>

#include <algorithm>
#include <iterator>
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

// How long a device on the link has to answer for an address; one that the
// system knew before and is checking again may take longer (Linux asks it
// again only 5 s after the datagram, then three times, a second apart).
constexpr qint64 answerWithinMs = 1000;
constexpr qint64 verifyWithinMs = 9000;

// How long a BOOTP device is looked for at its address after each reply,
// and how often it is asked for there: Linux asks the link three times a
// second apart for each datagram that waits for an answer.
constexpr qint64 useWatchMs = 10000;
constexpr qint64 useAskIntervalMs = 2000;
// What a BOOTP device's row says of it while it is looked for, and after.
constexpr char useAwaited[] =
    QT_TRANSLATE_NOOP("netVane", "BOOTP没有确认：设备在网络上使用此地址后，此行变为绿色。");
constexpr char useNotSeen[] = QT_TRANSLATE_NOOP(
    "netVane", "BOOTP没有确认：10秒内未见设备使用此地址。设备再次请求时会再次得到此地址。");

} // namespace

void netVane::onClickedSetAddressPort(bool status_1)
{
    Q_UNUSED(status_1)
    if (deviceItem.isEmpty()) {
        ui->listenLabel->setText(tr("还未发现有效设备"));
        return;
    }
    for (int i = 0; i < deviceItem.size(); ++i) {
        const QString ipText = ipEdits[i]->text();
        const QString maskText = maskEdits[i]->text();
        const bool ipUsable = isIpTextAvaliable(ipText);
        if (!ipUsable || !isValidSubnetMask(maskText)) {
            // The record keeps what an earlier press stored; nothing is sent.
            qDebug() << "ip is not right";
            outcomes[i].check.running = false;
            outcomes[i].inUse.running = false;
            refuse(i, ipUsable ? tr("请输入正确netmask") : tr("请输入正确IP"));
            continue;
        }
        const QHostAddress address(removeLeadingZeros(ipText));
        qDebug() << "ip is right:" << ipText;
        qDebug() << "ip host address:" << address.toString();
        const QHostAddress netmask(maskText);
        // Pressed again while the same address is looked for: one offer.
        const AddressCheck &check = outcomes[i].check;
        if (check.running && check.ip == address && check.netmask == netmask)
            continue;
        // The device found this one taken; another must be typed for it.
        if (address == outcomes[i].declined) {
            qDebug() << "declined before, not offered:" << address.toString();
            continue;
        }
        checkOrOffer(i, address, netmask);
    }
}

bool netVane::checkingAddresses() const
{
    return std::any_of(std::begin(outcomes), std::end(outcomes),
                       [](const RowOutcome &outcome) { return outcome.check.running; });
}

bool netVane::watchingForUse() const
{
    return std::any_of(std::begin(outcomes), std::end(outcomes),
                       [](const RowOutcome &outcome) { return outcome.inUse.running; });
}

void netVane::checkOrOffer(int row, const QHostAddress &address, const QHostAddress &netmask)
{
    // An address that another device on the link answers for is not
    // offered: the client would find it taken (or, without a probe of its
    // own, take it from the other device). The window goes on meanwhile.
    outcomes[row] = {};
    // Silence on a link that is away says nothing, and nothing would reach
    // the device.
    if (linkAway) {
        refuseWhileAway(row);
        return;
    }
    switch (placeOnLink(address)) {
    case Placement::OwnAddress:
        // It never leaves this machine, so no device answers for it.
        qDebug() << "address of this machine:" << address.toString();
        refuse(row, tr("地址已被本机占用"),
               tr("%1 是本机 %2 上的地址").arg(address.toString(), listeningOn.interfaceName));
        return;
    case Placement::OffLink:
        offerAddress(row, address, netmask);
        return;
    case Placement::OnLink:
        break;
    }
    const QString error = solicitNeighbour(listeningOn, address);
    if (!error.isEmpty()) {
        qDebug() << "address not checked:" << error;
        offerAddress(row, address, netmask, tr("未能检测此地址：%1").arg(error));
        return;
    }
    AddressCheck &check = outcomes[row].check;
    check = {true, address, netmask, {}};
    check.since.start();
    showStatus(row, Qt::black, tr("检测地址..."),
               tr("正在查看网络上是否已有设备使用 %1").arg(address.toString()));
    checkTimer->start();
}

void netVane::lookAtChecks()
{
    // Row by row: the rows of one press started in row order, so the time
    // of each is up no later than that of the rows below it, and their
    // offers go out in row order.
    // The BOOTP devices looked for after their replies share the reads.
    const Neighbours neighbours = neighboursOf(listeningOn);
    for (int i = 0; i < deviceItem.size(); ++i) {
        if (outcomes[i].inUse.running)
            watchUse(i, neighbours);
        AddressCheck &check = outcomes[i].check;
        if (!check.running)
            continue;
        if (linkAway) {
            check.running = false;
            refuseWhileAway(i);
            continue;
        }
        const Neighbour neighbour = neighbours.value(check.ip.toIPv4Address());
        // The device itself, known from before, can only be offered its
        // address, whatever the system's check of it gives.
        const bool itself = neighbour.state != Neighbour::Unknown &&
                            neighbour.hardwareAddress == deviceItem.at(i).chaddr;
        const qint64 waited = check.since.elapsed();
        if (neighbour.state != Neighbour::Reachable && !itself &&
            waited < (neighbour.state == Neighbour::Verifying ? verifyWithinMs : answerWithinMs)) {
            continue;
        }
        check.running = false;
        // The device may hold it already (it asks again for the address it
        // was given before).
        if (neighbour.state == Neighbour::Reachable && !itself) {
            const QString holder = macAddressToString(neighbour.hardwareAddress);
            qDebug() << "address in use:" << QString(check.ip.toString() + ' ' + holder);
            refuse(i, tr("地址已被占用"),
                   tr("%1 已被网络上的 %2 使用").arg(check.ip.toString(), holder));
            continue;
        }
        offerAddress(i, check.ip, check.netmask);
    }
    // An offer just made may have started a watch.
    if (!checkingAddresses() && !watchingForUse())
        checkTimer->stop();
}

void netVane::offerAddress(int row, const QHostAddress &address, const QHostAddress &netmask,
                           const QString &detail)
{
    deviceItem[row].ip = address;
    deviceItem[row].netmask = netmask;
    if (sendReply(row, deviceItem.at(row), offerType(deviceItem.at(row))))
        showOffered(row, detail);
}

void netVane::refuse(int row, const QString &text, const QString &detail)
{
    outcomes[row].refused = true;
    showStatus(row, Qt::red, text, detail);
}

void netVane::refuseWhileAway(int row)
{
    qDebug() << "link away, not offered:" << macAddressToString(deviceItem.at(row).chaddr);
    refuse(row, tr("网卡不可用"), ui->displayLabel->text() + '\n' + tr("网卡恢复后请再设置此行"));
}

void netVane::showOffered(int row, const QString &detail)
{
    // Black until the client's request is acknowledged. Nothing acknowledges
    // a BOOTREPLY: that row waits until the device is seen answering for its
    // address on the link, from its own hardware address.
    const deviceList &record = deviceItem.at(row);
    const QString awaited = tr(useAwaited);
    showStatus(row, Qt::black, tr("Set IP:") + record.ip.toString(),
               !record.bootp      ? detail
               : detail.isEmpty() ? awaited
                                  : detail + '\n' + awaited);
    auto &watch = outcomes[row].inUse;
    if (!record.bootp) {
        // A device that asked by BOOTP before and by DHCP now is
        // acknowledged instead.
        watch.running = false;
        return;
    }
    // What the system knows of the address as the reply goes: an answer
    // it kept from before is no sign that the device took the reply.
    watch.since.start();
    watch.missed = !answersFor(neighboursOf(listeningOn), record);
    // Each BOOTREQUEST is answered; the link is asked no more often for it,
    // and the timer keeps its pace.
    if (!watch.running)
        watch.asked.invalidate();
    watch.running = true;
    if (!checkTimer->isActive())
        checkTimer->start();
}

bool netVane::answersFor(const Neighbours &neighbours, const deviceList &record)
{
    const Neighbour neighbour = neighbours.value(record.ip.toIPv4Address());
    return neighbour.state == Neighbour::Reachable && neighbour.hardwareAddress == record.chaddr;
}

void netVane::watchUse(int row, const Neighbours &neighbours)
{
    auto &watch = outcomes[row].inUse;
    const deviceList &record = deviceItem.at(row);
    if (!answersFor(neighbours, record)) {
        watch.missed = true;
    } else if (watch.missed) {
        // An answer from the device since it was last missed, and so since
        // the reply.
        watch.running = false;
        const QString address = record.ip.toString(), mac = macAddressToString(record.chaddr);
        qDebug() << "BOOTP address in use:" << QString(mac + ' ' + address);
        showStatus(row, Qt::darkGreen, tr("Set IP:") + address,
                   tr("设备 %1 已在网络上使用 %2").arg(mac, address));
        return;
    }
    // The row stays black: the device may take the address later, or not
    // at all, and asks again when it starts over.
    if (watch.since.elapsed() >= useWatchMs) {
        watch.running = false;
        QTableWidgetItem *status = statusItems[row];
        status->setToolTip(status->toolTip().replace(tr(useAwaited), tr(useNotSeen)));
        return;
    }
    // Nothing is asked while the link is away.
    if (!linkAway && (!watch.asked.isValid() || watch.asked.elapsed() >= useAskIntervalMs)) {
        watch.asked.start();
        const QString error = solicitNeighbour(listeningOn, record.ip);
        if (!error.isEmpty())
            qDebug() << "address not asked for:" << error;
    }
}

void netVane::showStatus(int row, Qt::GlobalColor colour, const QString &text,
                         const QString &detail)
{
    // The colour and the text say it together; the tool tip says more.
    statusItems[row]->setForeground(QBrush(colour, Qt::SolidPattern));
    statusItems[row]->setText(text);
    statusItems[row]->setToolTip(detail);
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
