#ifndef WINDOW_NETVANE_H
#define WINDOW_NETVANE_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QSet>
#include <QString>

#include "server/decisions.h"
#include "server/device.h"
#include "server/engine.h"

#include <optional>

class KnownDeviceStore;
class KnownDevicesDialog;
struct Problem;

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QMenu;
class QTableWidgetItem;
namespace Ui {
class netVaneClass;
}
QT_END_NAMESPACE

// The one window of the tool: its form, the cells of the device table and
// the operator's commands. The bench itself (the socket, the devices, what
// is decided for each) is the engine's (server/engine.h): the window
// forwards the operator's commands to it and shows what it says changed.
// The DHCP slots hand their bytes to dhcp::, the address texts to
// server/addresstext.h.
class netVane : public QMainWindow
{
    Q_OBJECT

public:
    // One recorded DHCP client, as the table shows it; its position in
    // devices() is also its table row.
    struct deviceList
    {
        qint32 row = 0;
        QByteArray chaddr;    // 6-byte hardware address from the client's DHCPDISCOVER
        QByteArray xid;       // 4-byte transaction id, echoed in the offers
        QHostAddress ip;      // address to offer and acknowledge; 0.0.0.0 until set
        QHostAddress netmask; // subnet mask sent in option 1
        // Asked by BOOTP, with no DHCP message type: answered by a plain
        // BOOTREPLY, which nothing acknowledges.
        bool bootp = false;
    };

    // Rows of the device table, and so the most clients that can be recorded.
    static constexpr int deviceRows = maxDevices;

    explicit netVane(QWidget *parent = nullptr);
    ~netVane() override;

    const QList<deviceList> &devices() const { return deviceItem; }

    // The table's columns, left to right.
    enum Column
    {
        macColumn,
        ipColumn,
        maskColumn,
        statusColumn,
        columnCount
    };

    // The slots' names and signatures, the by-value parameters and the
    // 1-based look-up among them, are fixed: tst_window pins them.
public slots:
    // The scan and the connect toggle.
    void onClickedCheckPort(bool status_1);
    void onClickedSelectPort(bool status_1);
    // The set-address command.
    void onClickedSetAddressPort(bool status_1);
    // The receive loop, and the DHCP slots.
    void do_checkSocketReadyRead();
    bool isDhcpRequest(QByteArray datagram, int dataType);
    QByteArray createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType);
    QString macAddressToString(QByteArray macAddress);
    int checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr);
    // The address texts.
    bool isIpTextAvaliable(QString text);
    QString removeLeadingZeros(QString ip);
    bool isValidSubnetMask(QString subnetMask);

private:
    void startListening();
    void stopListening();
    void abandonListening(const QString &idleText, const Problem &why);
    void enableIdleControls();
    void showInDisplayLabel(const QString &text, const QString &detail = QString());
    void showAway(const Problem &why);
    void showOtherServers();
    // The red notice in the status bar, of one kind at a time: the known
    // devices' files, a full table, a device not remembered. Each kind is
    // cleared when what it told of is over.
    enum Notice
    {
        NoNotice,
        FileNotice,
        TableFullNotice,
        RememberNotice,
        SaveNotice // the list could not be saved, until it is
    };
    void showNotice(Notice kind, const QString &text, const QString &detail = QString());
    void clearNotice(Notice kind);
    // The known devices and the settings, from their files and back.
    void loadKnownDevices();
    void saveKnownDevices(bool remembered);
    void saveOptions();
    void saveBoot();
    void settingsSaved(const Problem &problem);
    void showKnownDevices();
    // The row's menu: the commands on the row's device, if there is one
    // (row -1: none), after what `menu` already holds.
    void showRowMenu(int row, QMenu *menu, const QPoint &where);
    void rememberRow(int row);
    void offerRowAgain(int row);
    void moveRowsUp(int row);
    Engine::Typed typedIn(int row) const;
    // A new row's editors: a known device's address, or the next one free.
    void fillNewRow(int row);
    std::optional<QHostAddress> nextFreeAddress() const;
    // The operator set what was typed, if it is an address and a netmask.
    void noteSet(const Engine::Typed &typed);
    bool eventFilter(QObject *watched, QEvent *event) override;
    // A row as no device has used it, and a row as the engine holds it.
    void resetRow(int row);
    void showRow(int row);
    void clearRows();

    // Both address editors of a row take four groups of three digits.
    static constexpr char addressInputMask[] = "999.999.999.999;_";
    static constexpr char defaultNetmask[] = "255.255.255.0";

    Engine *engine = nullptr;
    // The engine's records as the table shows them.
    QList<deviceList> deviceItem;
    QTableWidgetItem *macItems[deviceRows] = {};
    QLineEdit *ipEdits[deviceRows] = {};
    QLineEdit *maskEdits[deviceRows] = {};
    QTableWidgetItem *statusItems[deviceRows] = {};
    Ui::netVaneClass *ui = nullptr;
    // Beside the banner in the status bar: the other DHCP servers heard.
    QLabel *otherServerLabel = nullptr;
    QLabel *noticeLabel = nullptr;
    Notice notice = NoNotice;
    // The files' last notice, its text and detail; empty when there is none.
    QPair<QString, QString> fileNotice;
    KnownDeviceStore *store = nullptr;
    KnownDevicesDialog *knownDialog = nullptr;
    // The address the operator set last, and its netmask: the next new
    // device's editor is filled with the one after it.
    std::optional<decide::Setting> lastSet;
    // This machine's addresses when it was set.
    QSet<quint32> ownAddresses;
};

#endif // WINDOW_NETVANE_H
