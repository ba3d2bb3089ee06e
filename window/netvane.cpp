#include "netvane.h"
#include "ui_netvane.h"

#include <QBrush>
#include <QLineEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTableWidgetItem>
#include <QUdpSocket>

#include <iterator>

namespace {
constexpr int bannerMilliseconds = 5000;
constexpr int columnWidths[] = {150, 130, 130, 150};
} // namespace

netVane::netVane(QWidget *parent) : QMainWindow(parent), ui(new Ui::netVaneClass())
{
    ui->setupUi(this);

    ui->checkPort->setText("检测可用端口");
    ui->checkPort->setDefault(true);
    ui->selectPort->setText("连接端口");
    ui->selectPort->setEnabled(false);
    ui->selectPort->setCheckable(true);
    ui->setAddress->setText("设置IP地址");
    ui->setAddress->setEnabled(false);
    ui->statusLabel->setText("Status:");
    // A label that is to look empty holds one space, never an empty text.
    ui->displayLabel->setText(" ");
    ui->listenLabel->setText(" ");

    connect(ui->checkPort, &QAbstractButton::clicked, this, &netVane::onClickedCheckPort);
    connect(ui->selectPort, &QAbstractButton::clicked, this, &netVane::onClickedSelectPort);
    connect(ui->setAddress, &QAbstractButton::clicked, this, &netVane::onClickedSetAddressPort);

    // The forty cells are made once and never replaced, so the arrays stay
    // valid for the window's whole life and the destructor can delete them.
    ui->tableWidget->setRowCount(deviceRows);
    ui->tableWidget->setColumnCount(std::size(columnWidths));
    for (int i = 0; i < deviceRows; ++i) {
        macItems[i] = new QTableWidgetItem();
        ui->tableWidget->setItem(i, 0, macItems[i]);
        macItems[i]->setTextAlignment(Qt::AlignCenter);
        macItems[i]->setFlags(Qt::ItemIsSelectable);
        macItems[i]->setForeground(QBrush(Qt::darkBlue, Qt::SolidPattern));
        ui->tableWidget->setRowHidden(i, true);

        ipEdits[i] = new QLineEdit();
        ipEdits[i]->setInputMask(addressInputMask);
        ui->tableWidget->setCellWidget(i, 1, ipEdits[i]);

        maskEdits[i] = new QLineEdit();
        maskEdits[i]->setInputMask(addressInputMask);
        ui->tableWidget->setCellWidget(i, 2, maskEdits[i]);
        maskEdits[i]->setText(defaultNetmask);

        statusItems[i] = new QTableWidgetItem();
        ui->tableWidget->setItem(i, 3, statusItems[i]);
        statusItems[i]->setFlags(Qt::ItemIsSelectable);
    }
    for (int column = 0; column < int(std::size(columnWidths)); ++column)
        ui->tableWidget->setColumnWidth(column, columnWidths[column]);

    udpSocket = new QUdpSocket(this);
    connect(udpSocket, &QIODevice::readyRead, this, &netVane::do_checkSocketReadyRead);

    // The form makes a tool bar; the window shows none.
    removeToolBar(ui->mainToolBar);
    ui->statusBar->showMessage("Tarnwick 2025", bannerMilliseconds);
    ui->statusBar->setStyleSheet("QStatusBar { color: green; }");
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
        table->removeCellWidget(i, 1);
        delete ipEdits[i];
        table->removeCellWidget(i, 2);
        delete maskEdits[i];
    }
}
