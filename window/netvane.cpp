#include "netvane.h"
#include "ui_netvane.h"

#include "texts.h"

#include "dhcp/dhcpmessage.h"
#include "server/addresstext.h"
#include "server/engine.h"

#include <QBrush>
#include <QDebug>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>

#include <iterator>

namespace {

constexpr int bannerMilliseconds = 5000;
// In the order of netVane::Column.
constexpr int columnWidths[] = {150, 130, 130, 150};
static_assert(std::size(columnWidths) == netVane::columnCount);

// "198.18.0.1 (lab0)" is the address 198.18.0.1 on the interface lab0.
ServerLink chosenLink(const QString &item)
{
    const QString address = item.section(' ', 0, 0);
    QString name = item.mid(address.size() + 1);
    if (name.startsWith('(') && name.endsWith(')'))
        name = name.mid(1, name.size() - 2);
    return {QHostAddress(address), name};
}

// A device's record as the window shows it: 0.0.0.0 until an address is set.
netVane::deviceList shownRecord(int row, const Device &device)
{
    const Device::Record &record = device.record;
    return {row,
            record.chaddr,
            record.xid,
            device.addressChosen() ? record.ip : QHostAddress(quint32(0)),
            record.netmask,
            record.bootp};
}

} // namespace

netVane::netVane(QWidget *parent) : QMainWindow(parent), ui(new Ui::netVaneClass())
{
    ui->setupUi(this);

    ui->checkPort->setText(tr("检测可用端口"));
    ui->checkPort->setDefault(true);
    ui->selectPort->setText(tr("连接端口"));
    ui->selectPort->setEnabled(false);
    ui->selectPort->setCheckable(true);
    ui->setAddress->setText(tr("设置IP地址"));
    ui->setAddress->setEnabled(false);
    ui->statusLabel->setText(tr("Status:"));
    // A label that is to look empty holds one space, never an empty text.
    ui->displayLabel->setText(" ");
    ui->listenLabel->setText(" ");

    connect(ui->checkPort, &QAbstractButton::clicked, this, &netVane::onClickedCheckPort);
    connect(ui->selectPort, &QAbstractButton::clicked, this, &netVane::onClickedSelectPort);
    connect(ui->setAddress, &QAbstractButton::clicked, this, &netVane::onClickedSetAddressPort);

    // The forty cells are made once and never replaced, so the arrays stay
    // valid for the window's whole life and the destructor can delete them.
    ui->tableWidget->setRowCount(deviceRows);
    ui->tableWidget->setColumnCount(columnCount);
    for (int i = 0; i < deviceRows; ++i) {
        macItems[i] = new QTableWidgetItem();
        ui->tableWidget->setItem(i, macColumn, macItems[i]);
        macItems[i]->setTextAlignment(Qt::AlignCenter);
        macItems[i]->setFlags(Qt::ItemIsSelectable);
        macItems[i]->setForeground(QBrush(Qt::darkBlue, Qt::SolidPattern));

        ipEdits[i] = new QLineEdit();
        ipEdits[i]->setInputMask(addressInputMask);
        ui->tableWidget->setCellWidget(i, ipColumn, ipEdits[i]);

        maskEdits[i] = new QLineEdit();
        maskEdits[i]->setInputMask(addressInputMask);
        ui->tableWidget->setCellWidget(i, maskColumn, maskEdits[i]);

        statusItems[i] = new QTableWidgetItem();
        ui->tableWidget->setItem(i, statusColumn, statusItems[i]);
        statusItems[i]->setFlags(Qt::ItemIsSelectable);
        resetRow(i);
    }
    for (int column = 0; column < columnCount; ++column)
        ui->tableWidget->setColumnWidth(column, columnWidths[column]);

    engine = new Engine(this);
    connect(engine, &Engine::deviceChanged, this, &netVane::showRow);
    connect(engine, &Engine::devicesCleared, this, &netVane::clearRows);
    connect(engine, &Engine::listening, this,
            [this] { ui->listenLabel->setText(tr("监听设备...")); });
    connect(engine, &Engine::awayChanged, this, &netVane::showAway);
    connect(engine, &Engine::serversHeard, this, &netVane::showOtherServers);

    // The form makes a tool bar; the window shows none.
    removeToolBar(ui->mainToolBar);
    ui->statusBar->showMessage("Tarnwick 2025", bannerMilliseconds);
    ui->statusBar->setStyleSheet("QStatusBar { color: green; }");
    // Beside the banner, on the right; it names the other servers heard.
    otherServerLabel = new QLabel(" ");
    otherServerLabel->setObjectName("otherServerLabel");
    otherServerLabel->setStyleSheet("QLabel { color: red; }");
    ui->statusBar->addPermanentWidget(otherServerLabel);
}

netVane::~netVane()
{
    QTableWidget *table = ui->tableWidget;
    delete ui;
    delete engine;
    // Each cell goes while the table still exists. A deleted item leaves the
    // table by itself; a deleted cell widget does not leave the view's editor
    // list (Qt 6.4), and a window destroyed while shown would lay it out again
    // after it was freed, so the widgets are taken out first.
    for (int i = 0; i < deviceRows; ++i) {
        delete macItems[i];
        delete statusItems[i];
        table->removeCellWidget(i, ipColumn);
        delete ipEdits[i];
        table->removeCellWidget(i, maskColumn);
        delete maskEdits[i];
    }
}

void netVane::onClickedCheckPort(bool status_1)
{
    Q_UNUSED(status_1)
    showInDisplayLabel(tr("检测有效端口..."));
    ui->scanCombo->clear();
    const QList<ServerLink> found = Engine::scan();
    for (const ServerLink &local : found) {
        // The address comes first, up to the first space: connecting cuts it out again.
        ui->scanCombo->addItem(local.address.toString() + " (" + local.interfaceName + ")",
                               QVariant());
    }
    showInDisplayLabel(tr("检测有效端口数量：%1").arg(found.size()));
    if (!found.isEmpty())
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
        abandonListening(idleText, {tr("请先检测可用端口"), {}});
        return;
    }
    showInDisplayLabel(tr("连接本机IP地址：%1").arg(address));
    if (const Problem problem = engine->listen(chosenLink(item))) {
        abandonListening(idleText, problem);
        return;
    }
    ui->setAddress->setEnabled(true);
}

void netVane::stopListening()
{
    ui->selectPort->setText(tr("连接设备"));
    enableIdleControls();
    showInDisplayLabel(" ");
    engine->stop();
}

void netVane::abandonListening(const QString &idleText, const Problem &why)
{
    // Back to idle with the toggle released, so that the operator can mend
    // the cause and press it again; the message stays in view until then.
    ui->selectPort->setChecked(false);
    ui->selectPort->setText(idleText);
    enableIdleControls();
    showInDisplayLabel(why.message, why.detail);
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

void netVane::showAway(const Problem &why)
{
    if (why.isEmpty()) {
        showInDisplayLabel(tr("连接本机IP地址：%1").arg(engine->link().address.toString()));
        return;
    }
    // Nothing is heard on the link now, so the window does not say it listens.
    showInDisplayLabel(why.message, why.detail);
    ui->listenLabel->setText(" ");
}

void netVane::showOtherServers()
{
    const Shown shown = otherServersLabel(engine->otherServers());
    otherServerLabel->setText(shown.text);
    otherServerLabel->setToolTip(shown.toolTip);
}

void netVane::onClickedSetAddressPort(bool status_1)
{
    Q_UNUSED(status_1)
    if (engine->devices().isEmpty()) {
        ui->listenLabel->setText(tr("还未发现有效设备"));
        return;
    }
    QList<Engine::Typed> typed;
    for (int i = 0; i < engine->devices().size(); ++i)
        typed.append({ipEdits[i]->text(), maskEdits[i]->text()});
    engine->setAddresses(typed);
}

void netVane::resetRow(int row)
{
    // A row as no device has used it: hidden, nothing typed, the netmask
    // preset. The address cell's text and the status colour stay; the next
    // device's record and status write them anew.
    maskEdits[row]->setText(defaultNetmask);
    ipEdits[row]->setText("");
    statusItems[row]->setText("");
    statusItems[row]->setToolTip(QString());
    macItems[row]->setToolTip(QString());
    ipEdits[row]->setAccessibleName(QString());
    maskEdits[row]->setAccessibleName(QString());
    ui->tableWidget->setRowHidden(row, true);
}

void netVane::showRow(int row)
{
    // The records as the table shows them, as many as the engine has.
    const QList<Device> &devices = engine->devices();
    while (deviceItem.size() < devices.size())
        deviceItem.append(shownRecord(int(deviceItem.size()), devices.at(deviceItem.size())));
    deviceItem[row] = shownRecord(row, devices.at(row));

    const Device &device = devices.at(row);
    const Device::Record &record = device.record;

    const QString mac = macAddressToString(record.chaddr);
    macItems[row]->setText(mac);
    macItems[row]->setToolTip(addressToolTip(record));
    // Twenty editors look alike to a screen reader; the names tell them apart.
    ipEdits[row]->setAccessibleName(tr("IP地址 %1").arg(mac));
    maskEdits[row]->setAccessibleName(tr("子网掩码 %1").arg(mac));
    ui->tableWidget->setRowHidden(row, false);

    const Shown status = statusCell(device.status);
    if (status.colour)
        statusItems[row]->setForeground(QBrush(*status.colour, Qt::SolidPattern));
    statusItems[row]->setText(status.text);
    statusItems[row]->setToolTip(status.toolTip);
}

void netVane::clearRows()
{
    deviceItem.clear();
    for (int i = 0; i < deviceRows; ++i)
        resetRow(i);
}

void netVane::do_checkSocketReadyRead()
{
    engine->readClients();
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

bool netVane::isIpTextAvaliable(QString text)
{
    return addressText::isUsable(text);
}

QString netVane::removeLeadingZeros(QString ip)
{
    return addressText::withoutLeadingZeros(ip);
}

bool netVane::isValidSubnetMask(QString subnetMask)
{
    return addressText::isNetmask(subnetMask);
}
