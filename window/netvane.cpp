#include "netvane.h"
#include "ui_netvane.h"

#include "otherservers.h"

#include <QBrush>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QTimer>
#include <QUdpSocket>

#include <iterator>

namespace {
constexpr int bannerMilliseconds = 5000;
// How often the neighbour table is looked at while an address is checked.
constexpr int checkIntervalMs = 50;
// How soon a port that another program held is tried again.
constexpr int rebindIntervalMs = 1000;
// In the order of netVane::Column.
constexpr int columnWidths[] = {150, 130, 130, 150};
static_assert(std::size(columnWidths) == netVane::columnCount);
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

    udpSocket = new QUdpSocket(this);
    connect(udpSocket, &QIODevice::readyRead, this, &netVane::do_checkSocketReadyRead);
    checkTimer = new QTimer(this);
    checkTimer->setInterval(checkIntervalMs);
    connect(checkTimer, &QTimer::timeout, this, &netVane::lookAtChecks);
    rebindTimer = new QTimer(this);
    rebindTimer->setInterval(rebindIntervalMs);
    rebindTimer->setSingleShot(true);
    connect(rebindTimer, &QTimer::timeout, this, &netVane::followChosenLink);
    otherServers = new OtherServers(this);
    connect(otherServers, &OtherServers::heardChanged, this, &netVane::showOtherServers);
    connect(otherServers, &OtherServers::replyHeard, this, &netVane::noteOtherServerReply);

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
    delete udpSocket;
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

void netVane::resetRow(int row)
{
    // A row as no client has used it: hidden, nothing typed, the netmask
    // preset. The address cell's text and the status colour stay; the next
    // client's record and the set-address command write them anew.
    maskEdits[row]->setText(defaultNetmask);
    ipEdits[row]->setText("");
    statusItems[row]->setText("");
    statusItems[row]->setToolTip(QString());
    outcomes[row] = {};
    macItems[row]->setToolTip(QString());
    ipEdits[row]->setAccessibleName(QString());
    maskEdits[row]->setAccessibleName(QString());
    ui->tableWidget->setRowHidden(row, true);
}
