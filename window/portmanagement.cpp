#include "netvane.h"
#include "ui_netvane.h"

#include "chosenlink.h"
#include "dhcp/dhcpmessage.h"
#include "otherservers.h"

#include <QDebug>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QTableWidgetItem>
#include <QTimer>
#include <QUdpSocket>

#include <optional>

namespace {

// "198.18.0.1 (lab0)" is the address 198.18.0.1 on the interface lab0.
ServerLink chosenLink(const QString &item)
{
    const QString address = item.section(' ', 0, 0);
    QString name = item.mid(address.size() + 1);
    if (name.startsWith('(') && name.endsWith(')'))
        name = name.mid(1, name.size() - 2);
    return {QHostAddress(address), name};
}

// The interface by the name the scan showed; the same address may sit on
// more than one.
QNetworkInterface interfaceNamed(const QString &name)
{
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (networkInterface.humanReadableName() == name)
            return networkInterface;
    }
    return {};
}

// The interface of that name as the window looks at it.
LinkLook lookAt(const QNetworkInterface &chosen, const ServerLink &link)
{
    QList<LinkEntry> links;
    if (chosen.isValid())
        links.append(linkEntryOf(chosen));
    return lookAtLink(links, link);
}

// What keeps the port from being bound on a link, in a few words.
QString inWords(LinkState state)
{
    return state == LinkState::Gone ? netVane::tr("网卡已断开") : netVane::tr("网卡已无此地址");
}

// The causes an operator meets most, said in a few words; the system's own
// words go into the tooltip.
QString reasonForOperator(const BindFailure &failure)
{
    switch (failure.error) {
    case QAbstractSocket::AddressInUseError:
        return netVane::tr("端口已被占用"); // another DHCP server holds it
    case QAbstractSocket::SocketAccessError:
        return netVane::tr("没有权限"); // needs root, or cap_net_bind_service on netvane-bind
    case QAbstractSocket::SocketAddressNotAvailableError:
        return inWords(LinkState::WithoutAddress);
    default:
        return netVane::tr("系统错误");
    }
}

// While listening: what keeps the link from being served, and of what it is
// said.
QString awayText(LinkState state, const ServerLink &link)
{
    switch (state) {
    case LinkState::Gone:
        return netVane::tr("网卡已断开：%1").arg(link.interfaceName);
    case LinkState::WithoutAddress:
        return netVane::tr("网卡已无此地址：%1").arg(link.address.toString());
    case LinkState::Down:
        return netVane::tr("网卡已停用：%1").arg(link.interfaceName);
    case LinkState::NoCarrier:
        return netVane::tr("网卡未连接：%1").arg(link.interfaceName);
    default:
        return {};
    }
}

// Why the port cannot be had, in the operator's words and in the system's.
struct Refusal
{
    QString message; // "无法打开端口67：" and the cause in a few words
    QString detail;
};

Refusal refused(const QString &reason, const QString &detail)
{
    return {netVane::tr("无法打开端口67：%1").arg(reason), detail};
}

// Ties the socket to the link as it is now, and binds it; nothing on
// success, or why not. A link that is down or has no carrier can be bound,
// and is waited for.
std::optional<Refusal> bindToLink(QUdpSocket *socket, ServerLink &link)
{
    const QNetworkInterface chosen = interfaceNamed(link.interfaceName);
    const LinkState state = lookAt(chosen, link).state;
    if (state == LinkState::Gone)
        return refused(inWords(state), QString("there is no interface %1").arg(link.interfaceName));
    if (state == LinkState::WithoutAddress)
        return refused(
            inWords(state),
            QString("%1 is not an address of %2").arg(link.address.toString(), link.interfaceName));
    BindFailure failure;
    if (!bindServerSocket(socket, chosen, link.address, dhcp::serverPort, failure))
        return refused(reasonForOperator(failure), failure.text);
    link.interfaceIndex = chosen.index();
    return std::nullopt;
}

} // namespace

void netVane::onClickedCheckPort(bool status_1)
{
    Q_UNUSED(status_1)
    showInDisplayLabel(tr("检测有效端口..."));
    ui->scanCombo->clear();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    qint32 count = 0;
    // ("interface" is a macro in some Windows headers, hence the longer name.)
    for (const QNetworkInterface &networkInterface : interfaces) {
        // Only IsUp is tested: loopback and links without carrier pass here.
        if (!networkInterface.isValid() ||
            !networkInterface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QString name = networkInterface.humanReadableName();
        qDebug() << "Interface:" << name;
        qDebug() << "Mac Address:" << networkInterface.hardwareAddress();
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            qDebug() << "  IP Address:" << ip.toString();
            qDebug() << "  Netmask:" << entry.netmask().toString();
            qDebug() << "  Broadcast:" << entry.broadcast().toString();
            // The address comes first, up to the first space: connecting cuts it out again.
            ui->scanCombo->addItem(ip.toString() + " (" + name + ")", QVariant());
            ++count;
        }
    }
    showInDisplayLabel(tr("检测有效端口数量：%1").arg(count));
    if (count > 0)
        ui->selectPort->setEnabled(true);
}

void netVane::onClickedSelectPort(bool status_1)
{
    if (status_1)
        startListening();
    else
        stopListening();
}

void netVane::startListening()
{
    const QString idleText = ui->selectPort->text();
    ui->checkPort->setEnabled(false);
    ui->scanCombo->setEnabled(false);
    ui->selectPort->setText(tr("断开端口"));
    const QString item = ui->scanCombo->currentText();
    const QString address = item.section(' ', 0, 0);
    if (address.isEmpty()) {
        qDebug() << "no address to bind:" << item;
        abandonListening(idleText, tr("请先检测可用端口"));
        return;
    }
    showInDisplayLabel(tr("连接本机IP地址：%1").arg(address));
    // The link may have changed since the scan.
    listeningOn = chosenLink(item);
    if (const std::optional<Refusal> refusal = bindToLink(udpSocket, listeningOn)) {
        qDebug() << "bind failed:" << refusal->detail;
        abandonListening(idleText, refusal->message, refusal->detail);
        return;
    }
    ui->setAddress->setEnabled(true);
    ui->listenLabel->setText(tr("监听设备..."));
    otherServers->start(
        udpSocket, QNetworkInterface::interfaceFromIndex(listeningOn.interfaceIndex), listeningOn);

    // Whatever changed between the look-up and the watch is seen at once.
    linkAway = false;
    linkWatcher = new LinkWatcher(listeningOn, this);
    connect(linkWatcher, &LinkWatcher::linksChanged, this, &netVane::followChosenLink);
    followChosenLink();
}

void netVane::followChosenLink()
{
    const bool lost = linkWatcher && linkWatcher->takeLoss();
    const QNetworkInterface chosen = interfaceNamed(listeningOn.interfaceName);
    const LinkLook look = lookAt(chosen, listeningOn);
    if (look.state != LinkState::Present) {
        if (!linkAway)
            qDebug() << "link away:" << listeningOn.interfaceName;
        showAway(awayText(look.state, listeningOn), tr("网卡恢复后自动继续监听"));
        return;
    }
    if (look.index != listeningOn.interfaceIndex ||
        ((linkAway || lost) && !socketTiedToInterface)) {
        // An adapter plugged back is a new interface under the old name,
        // and the socket is still tied to the one that went; a socket bound
        // to the address is bound again whenever the link is back, also
        // from an absence too short to be seen away. The
        // registry and the rows stay, so a client that asks again is
        // answered. A port that another program took meanwhile is tried
        // again until it is had, or the operator disconnects.
        if (const std::optional<Refusal> refusal = bindToLink(udpSocket, listeningOn)) {
            qDebug() << "bind failed:" << refusal->detail;
            showAway(refusal->message, refusal->detail + '\n' + tr("每秒自动重试"));
            rebindTimer->start();
            return;
        }
        otherServers->start(udpSocket, chosen, listeningOn);
    }
    if (linkAway) {
        qDebug() << "link back:" << listeningOn.interfaceName;
        linkAway = false;
        showInDisplayLabel(tr("连接本机IP地址：%1").arg(listeningOn.address.toString()));
        ui->listenLabel->setText(tr("监听设备..."));
    }
}

void netVane::showAway(const QString &text, const QString &detail)
{
    // Nothing is heard on the link now, so the window does not say it listens.
    linkAway = true;
    showInDisplayLabel(text, detail);
    ui->listenLabel->setText(" ");
}

netVane::Placement netVane::placeOnLink(const QHostAddress &address) const
{
    // The chosen address counts also while the link is away without it.
    if (address == listeningOn.address)
        return Placement::OwnAddress;
    const QList<QNetworkAddressEntry> entries =
        interfaceNamed(listeningOn.interfaceName).addressEntries();
    Placement placement = Placement::OffLink;
    for (const QNetworkAddressEntry &entry : entries) {
        if (entry.ip().protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (entry.ip() == address)
            return Placement::OwnAddress;
        if (address.isInSubnet(entry.ip(), entry.prefixLength()))
            placement = Placement::OnLink;
    }
    return placement;
}

void netVane::abandonListening(const QString &idleText, const QString &message,
                               const QString &detail)
{
    // Back to idle with the toggle released, so that the operator can mend
    // the cause and press it again; the message stays in view until then.
    ui->selectPort->setChecked(false);
    ui->selectPort->setText(idleText);
    enableIdleControls();
    showInDisplayLabel(message, detail);
}

void netVane::stopListening()
{
    ui->selectPort->setText(tr("连接设备"));
    enableIdleControls();
    showInDisplayLabel(" ");
    deviceItem.clear();
    qDebug() << "clear deviceitem size :" << qint64(deviceItem.size());
    for (int i = 0; i < deviceRows; ++i)
        resetRow(i);
    delete linkWatcher;
    linkWatcher = nullptr;
    rebindTimer->stop();
    checkTimer->stop();
    otherServers->stop();
    udpSocket->abort();
}

void netVane::enableIdleControls()
{
    ui->checkPort->setEnabled(true);
    ui->scanCombo->setEnabled(true);
    ui->setAddress->setEnabled(false);
    ui->listenLabel->setText(" ");
}

void netVane::showInDisplayLabel(const QString &text, const QString &detail)
{
    // The detail (a failed connect's own words) goes with the text it explains.
    ui->displayLabel->setText(text);
    ui->displayLabel->setToolTip(detail);
}
