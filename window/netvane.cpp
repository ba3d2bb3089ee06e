#include "netvane.h"
#include "ui_netvane.h"

#include "knowndevicesdialog.h"
#include "texts.h"
#include "tooltip.h"

#include "dhcp/dhcpmessage.h"
#include "server/addresstext.h"
#include "server/engine.h"
#include "server/knowndevicestore.h"
#include "server/nextaddress.h"

#include <QBrush>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QNetworkInterface>
#include <QSet>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTextDocument>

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

// What the operator typed in a row, when it is an address and a netmask.
std::optional<decide::Setting> settingOf(const Engine::Typed &typed)
{
    if (!addressText::isUsable(typed.ip) || !addressText::isNetmask(typed.netmask))
        return std::nullopt;
    return decide::Setting{QHostAddress(addressText::withoutLeadingZeros(typed.ip)),
                           QHostAddress(typed.netmask)};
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
        ipEdits[i]->installEventFilter(this);
        ui->tableWidget->setCellWidget(i, ipColumn, ipEdits[i]);

        maskEdits[i] = new QLineEdit();
        maskEdits[i]->setInputMask(addressInputMask);
        maskEdits[i]->installEventFilter(this);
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
    connect(engine, &Engine::deviceForgotten, this, &netVane::moveRowsUp);
    connect(engine, &Engine::bootServed, this, [this](const Problem &why) {
        if (why)
            showNotice(BootNotice, why.message, why.detail);
        else
            clearNotice(BootNotice);
    });
    connect(engine, &Engine::tableFull, this, [this] {
        showNotice(TableFullNotice, tr("设备表已满：忘记一台设备即可腾出位置"),
                   tr("表中已有%1台设备，又有设备请求地址。在某一行上打开右键菜单，"
                      "选择“忘记此设备”，下一台请求的设备就会出现在表中。")
                       .arg(deviceRows));
    });

    // The rows' menu, also from the keyboard (the menu key, Shift+F10); the
    // editors add it to their own.
    ui->tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->tableWidget->installEventFilter(this);
    connect(ui->tableWidget, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        // Only the row at the point: no other row's device is forgotten from a
        // point between or below the rows.
        QMenu menu;
        showRowMenu(ui->tableWidget->rowAt(at.y()), &menu,
                    ui->tableWidget->viewport()->mapToGlobal(at));
    });

    // The form makes a tool bar; the window shows none.
    removeToolBar(ui->mainToolBar);
    ui->statusBar->showMessage("Tarnwick 2025", bannerMilliseconds);
    ui->statusBar->setStyleSheet("QStatusBar { color: green; }");
    // Beside the banner, on the right; it names the other servers heard.
    otherServerLabel = new QLabel(" ");
    otherServerLabel->setObjectName("otherServerLabel");
    otherServerLabel->setStyleSheet("QLabel { color: red; }");
    ui->statusBar->addPermanentWidget(otherServerLabel);
    noticeLabel = new QLabel(" ");
    noticeLabel->setObjectName("noticeLabel");
    // It may name a known device by the host name the device sent.
    noticeLabel->setTextFormat(Qt::PlainText);
    noticeLabel->setStyleSheet("QLabel { color: red; }");
    ui->statusBar->addPermanentWidget(noticeLabel);

    store = new KnownDeviceStore();
    loadKnownDevices();
    // Only once they are read: what the window read needs no writing back.
    connect(engine, &Engine::knownDevicesChanged, this, &netVane::saveKnownDevices);
}

netVane::~netVane()
{
    QTableWidget *table = ui->tableWidget;
    delete ui;
    delete knownDialog;
    delete engine;
    delete store;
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
    otherServerLabel->setToolTip(asToolTip(shown.toolTip));
}

void netVane::onClickedSetAddressPort(bool status_1)
{
    Q_UNUSED(status_1)
    if (engine->devices().isEmpty()) {
        ui->listenLabel->setText(tr("还未发现有效设备"));
        return;
    }
    QList<Engine::Typed> typed;
    for (int i = 0; i < engine->devices().size(); ++i) {
        typed.append(typedIn(i));
        noteSet(typed.last());
    }
    engine->setAddresses(typed);
}

Engine::Typed netVane::typedIn(int row) const
{
    return {ipEdits[row]->text(), maskEdits[row]->text()};
}

void netVane::showNotice(Notice kind, const QString &text, const QString &detail)
{
    notice = kind;
    // What the files' notice said stays to be shown again once another
    // kind's is over: an unreadable list is still unread then.
    if (kind == FileNotice)
        fileNotice = {text, detail};
    noticeLabel->setText(text);
    noticeLabel->setToolTip(asToolTip(detail));
}

void netVane::clearNotice(Notice kind)
{
    if (notice != kind)
        return;
    if (kind != FileNotice && !fileNotice.first.isEmpty())
        showNotice(FileNotice, fileNotice.first, fileNotice.second);
    else
        showNotice(NoNotice, " ");
}

void netVane::loadKnownDevices()
{
    const KnownDeviceStore::Loaded loaded = store->load();
    if (loaded.problem) {
        // The file stays as it is; the window works with an empty list.
        showNotice(FileNotice, loaded.problem.message, loaded.problem.detail);
        qWarning() << "known devices not read:" << loaded.problem.detail;
    }
    engine->setKnownDevices(loaded.devices);
    Problem settingsProblem;
    engine->setKnownOptions(store->loadOptions(&settingsProblem));
    // Each key that can be read is taken, whatever is wrong with another:
    // boot settings left out would be written over by the next change.
    Problem bootProblem;
    engine->setBootSettings(store->loadBoot(&bootProblem));
    if (!settingsProblem)
        settingsProblem = bootProblem;
    if (settingsProblem) {
        showNotice(FileNotice, settingsProblem.message, settingsProblem.detail);
        qWarning() << "settings not read:" << settingsProblem.detail;
    }
}

void netVane::saveKnownDevices(bool remembered)
{
    // A file that could not be read is kept until the operator changes the
    // list; what the engine remembers meanwhile is not written over it.
    if (remembered && store->keepsUnreadableFile())
        return;
    const bool keptAside = store->keepsUnreadableFile();
    if (Problem problem = store->save(engine->knownDevices().devices())) {
        // The old file, moved aside and not back, is not lost: it is named.
        if (!store->movedAsideTo().isEmpty())
            problem.detail += '\n' + tr("原已知设备文件已保留为 %1")
                                         .arg(QDir::toNativeSeparators(store->movedAsideTo()));
        qWarning() << "known devices not saved:" << problem.detail;
        showNotice(SaveNotice, problem.message, problem.detail);
        if (knownDialog)
            knownDialog->showProblem(problem.message, problem.detail);
        return;
    }
    clearNotice(SaveNotice);
    const QString aside = QDir::toNativeSeparators(store->movedAsideTo());
    if (keptAside)
        showNotice(FileNotice, tr("原已知设备文件无法读取，已保留为 %1").arg(aside));
    else if (!aside.isEmpty())
        showNotice(FileNotice, tr("已知设备文件在本程序运行时被改动过，已保留为 %1").arg(aside));
}

void netVane::saveOptions()
{
    settingsSaved(store->saveOptions(engine->knownOptions()));
}

void netVane::saveBoot()
{
    settingsSaved(store->saveBoot(engine->bootSettings()));
}

void netVane::settingsSaved(const Problem &problem)
{
    if (!problem)
        return;
    qWarning() << "settings not saved:" << problem.detail;
    showNotice(FileNotice, problem.message, problem.detail);
    if (knownDialog)
        knownDialog->showProblem(problem.message, problem.detail);
}

void netVane::showKnownDevices()
{
    if (!knownDialog) {
        knownDialog = new KnownDevicesDialog(engine, this);
        connect(knownDialog, &KnownDevicesDialog::optionsChanged, this, &netVane::saveOptions);
        connect(knownDialog, &KnownDevicesDialog::bootChanged, this, &netVane::saveBoot);
    }
    knownDialog->show();
    knownDialog->raise();
    knownDialog->activateWindow();
}

void netVane::showRowMenu(int row, QMenu *menu, const QPoint &where)
{
    if (!menu->isEmpty())
        menu->addSeparator();
    // Only a row with a device has commands of its own.
    if (row >= 0 && row < engine->devices().size()) {
        QAction *rememberAction = menu->addAction(tr("记住此设备"));
        rememberAction->setObjectName("rememberAction");
        connect(rememberAction, &QAction::triggered, this, [this, row] { rememberRow(row); });
        QAction *forgetAction = menu->addAction(tr("忘记此设备"));
        forgetAction->setObjectName("forgetAction");
        connect(forgetAction, &QAction::triggered, this, [this, row] { engine->forget(row); });
        QAction *againAction = menu->addAction(tr("再次提供"));
        againAction->setObjectName("offerAgainAction");
        // Only while listening, as the set button.
        againAction->setEnabled(ui->setAddress->isEnabled());
        connect(againAction, &QAction::triggered, this, [this, row] { offerRowAgain(row); });
        menu->addSeparator();
    }
    QAction *knownAction = menu->addAction(tr("已知设备…"));
    knownAction->setObjectName("knownDevicesAction");
    connect(knownAction, &QAction::triggered, this, &netVane::showKnownDevices);
    menu->exec(where);
}

void netVane::rememberRow(int row)
{
    if (row < 0 || row >= engine->devices().size())
        return;
    const Device::Record &record = engine->devices().at(row).record;
    const std::optional<decide::Setting> typed = settingOf(typedIn(row));
    if (!typed) {
        showNotice(RememberNotice, tr("无法记住此设备：请先输入正确的IP地址和子网掩码"));
        return;
    }
    const QHostAddress &ip = typed->ip;
    if (const KnownDevice *holder = engine->knownDevices().holding(ip);
        holder && holder->chaddr != record.chaddr) {
        showNotice(RememberNotice,
                   tr("无法记住此设备：%1 已分配给已知设备 %2")
                       .arg(ip.toString(), holder->name.isEmpty()
                                               ? dhcp::hardwareAddressText(holder->chaddr)
                                               : dhcp::shownClientText(holder->name.toUtf8())));
        return;
    }
    const KnownDevice *entry = engine->knownDevices().find(record.chaddr);
    engine->putKnownDevice(
        {record.chaddr, ip, typed->netmask, entry ? entry->name : record.hostName});
    clearNotice(RememberNotice);
}

void netVane::offerRowAgain(int row)
{
    const Engine::Typed typed = typedIn(row);
    noteSet(typed);
    engine->offerAgain(row, typed);
}

void netVane::moveRowsUp(int row)
{
    // What was typed moves up with its row; the last row is free again.
    const int rows = int(engine->devices().size());
    for (int i = row; i < rows; ++i) {
        ipEdits[i]->setText(ipEdits[i + 1]->text());
        maskEdits[i]->setText(maskEdits[i + 1]->text());
    }
    deviceItem.removeAt(row);
    for (int i = row; i < rows; ++i) {
        deviceItem[i].row = i;
        showRow(i);
    }
    resetRow(rows);
    clearNotice(TableFullNotice);
}

void netVane::fillNewRow(int row)
{
    const Device::Record &record = engine->devices().at(row).record;
    if (const KnownDevice *entry = engine->knownDevices().find(record.chaddr)) {
        ipEdits[row]->setText(entry->ip.toString());
        maskEdits[row]->setText(entry->netmask.toString());
        return;
    }
    // Nothing is sent until set is pressed.
    if (const std::optional<QHostAddress> next = nextFreeAddress()) {
        ipEdits[row]->setText(next->toString());
        maskEdits[row]->setText(lastSet->netmask.toString());
    }
}

std::optional<QHostAddress> netVane::nextFreeAddress() const
{
    if (!lastSet)
        return std::nullopt;
    // The rows' addresses, set, being checked or typed; the list's are
    // looked up as the walk passes them.
    QSet<quint32> taken = ownAddresses;
    for (int i = 0; i < engine->devices().size(); ++i) {
        const Device &device = engine->devices().at(i);
        if (device.addressChosen())
            taken.insert(device.record.ip.toIPv4Address());
        if (device.check.running)
            taken.insert(device.check.ip.toIPv4Address());
        const QString typed = ipEdits[i]->text();
        if (addressText::isUsable(typed))
            taken.insert(QHostAddress(addressText::withoutLeadingZeros(typed)).toIPv4Address());
    }
    const KnownDeviceList &known = engine->knownDevices();
    return nextAddress(lastSet->ip, lastSet->netmask, [&](quint32 address) {
        return taken.contains(address) || known.holding(QHostAddress(address));
    });
}

void netVane::noteSet(const Engine::Typed &typed)
{
    const std::optional<decide::Setting> set = settingOf(typed);
    if (!set)
        return;
    lastSet = set;
    // Read once a press rather than for each new device: it asks the system.
    ownAddresses.clear();
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    for (const QHostAddress &address : own) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol)
            ownAddresses.insert(address.toIPv4Address());
    }
}

bool netVane::eventFilter(QObject *watched, QEvent *event)
{
    // The menu key and Shift+F10 open the menu where the focus is, whatever
    // the platform makes of them. Their release is taken too: on Windows a
    // key left to the system comes back as a second request for a menu.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool menuKey = key->key() == Qt::Key_Menu && key->modifiers() == Qt::NoModifier;
        const bool shiftF10 = key->key() == Qt::Key_F10 && key->modifiers() == Qt::ShiftModifier;
        if ((menuKey || shiftF10) && event->type() == QEvent::KeyRelease)
            return true;
        if (menuKey || shiftF10) {
            QWidget *target = static_cast<QWidget *>(watched);
            QPoint at = target->rect().center();
            if (watched == ui->tableWidget) {
                target = ui->tableWidget->viewport();
                const QModelIndex current = ui->tableWidget->currentIndex();
                // With no current cell, a point above the rows: the menu has
                // no row's commands then, not row 0's.
                at = current.isValid() ? ui->tableWidget->visualRect(current).center()
                                       : QPoint(0, -1);
            }
            QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, at, target->mapToGlobal(at));
            QCoreApplication::sendEvent(target, &menuEvent);
            return true;
        }
    }
    // A row's editor shows its own menu with the row's commands after it.
    if (event->type() == QEvent::ContextMenu) {
        for (int i = 0; i < deviceRows; ++i) {
            if (watched != ipEdits[i] && watched != maskEdits[i])
                continue;
            auto *edit = static_cast<QLineEdit *>(watched);
            QMenu *menu = edit->createStandardContextMenu();
            showRowMenu(i, menu, static_cast<QContextMenuEvent *>(event)->globalPos());
            delete menu;
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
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
    while (deviceItem.size() < devices.size()) {
        const int added = int(deviceItem.size());
        deviceItem.append(shownRecord(added, devices.at(added)));
        fillNewRow(added);
    }
    deviceItem[row] = shownRecord(row, devices.at(row));

    const Device &device = devices.at(row);
    const Device::Record &record = device.record;

    const QString mac = macAddressToString(record.chaddr);
    macItems[row]->setText(mac);
    macItems[row]->setToolTip(asToolTip(addressToolTip(record)));
    // Twenty editors look alike to a screen reader; the names tell them apart.
    ipEdits[row]->setAccessibleName(tr("IP地址 %1").arg(mac));
    maskEdits[row]->setAccessibleName(tr("子网掩码 %1").arg(mac));
    ui->tableWidget->setRowHidden(row, false);

    const Shown status = statusCell(device.status);
    if (status.colour)
        statusItems[row]->setForeground(QBrush(*status.colour, Qt::SolidPattern));
    statusItems[row]->setText(status.text);
    statusItems[row]->setToolTip(asToolTip(status.toolTip));
}

void netVane::clearRows()
{
    deviceItem.clear();
    clearNotice(TableFullNotice);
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
