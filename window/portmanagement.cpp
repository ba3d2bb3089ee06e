#include "netvane.h"
#include "serversocket.h"
#include "ui_netvane.h"

#include "dhcp/dhcpmessage.h"

#include <QDebug>
#include <QLineEdit>
#include <QNetworkInterface>
#include <QTableWidgetItem>
#include <QUdpSocket>

namespace {

// The two causes an operator meets most, said in a few words; anything else
// in the socket's own words.
QString reasonForOperator(const BindFailure &failure)
{
    switch (failure.error) {
    case QAbstractSocket::AddressInUseError:
        return "端口已被占用"; // another DHCP server holds it
    case QAbstractSocket::SocketAccessError:
        return "没有权限"; // needs root, or cap_net_bind_service on the program
    default:
        return failure.text;
    }
}

} // namespace

void netVane::onClickedCheckPort(bool status_1)
{
    Q_UNUSED(status_1)
    showInDisplayLabel("检测有效端口...");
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
    showInDisplayLabel("检测有效端口数量：" + QString::number(count));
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
    ui->selectPort->setText("断开端口");
    const QString address = ui->scanCombo->currentText().section(' ', 0, 0);
    if (address.isEmpty()) {
        qDebug() << "no address to bind:" << ui->scanCombo->currentText();
        abandonListening(idleText, "请先检测可用端口");
        return;
    }
    showInDisplayLabel("连接本机IP地址：" + address);
    BindFailure failure;
    if (!bindServerSocket(udpSocket, QHostAddress(address), dhcp::serverPort, failure)) {
        qDebug() << "bind failed:" << failure.text;
        abandonListening(idleText, "无法打开端口67：" + reasonForOperator(failure), failure.text);
        return;
    }
    ui->setAddress->setEnabled(true);
    ui->listenLabel->setText("监听设备...");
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
    ui->selectPort->setText("连接设备");
    enableIdleControls();
    showInDisplayLabel(" ");
    deviceItem.clear();
    qDebug() << "clear deviceitem size :" << qint64(deviceItem.size());
    for (int i = 0; i < deviceRows; ++i) {
        maskEdits[i]->setText(defaultNetmask);
        ipEdits[i]->setText("");
        statusItems[i]->setText("");
        ui->tableWidget->setRowHidden(i, true);
    }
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
