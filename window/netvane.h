#ifndef WINDOW_NETVANE_H
#define WINDOW_NETVANE_H

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QString>

#include "serversocket.h"

QT_BEGIN_NAMESPACE
class QLineEdit;
class QTableWidgetItem;
class QUdpSocket;
namespace Ui {
class netVaneClass;
}
QT_END_NAMESPACE

// The one window of the tool. It owns the socket, the registry of recorded
// clients and the cells of the device table; every operation is a slot here.
class netVane : public QMainWindow
{
    Q_OBJECT

public:
    // One recorded DHCP client; its position in deviceItem is also its table row.
    struct deviceList
    {
        qint32 row = 0;
        QByteArray chaddr;    // 6-byte hardware address from the client's DHCPDISCOVER
        QByteArray xid;       // 4-byte transaction id, echoed in every reply
        QHostAddress ip;      // address to offer and acknowledge
        QHostAddress netmask; // subnet mask sent in option 1
    };

    // Rows of the device table, and so the most clients that can be recorded.
    static constexpr int deviceRows = 10;
    // Datagrams one call of the receive loop reads before it lets the window
    // handle its other events.
    static constexpr int maxDatagramsPerCall = 64;

    explicit netVane(QWidget *parent = nullptr);
    ~netVane() override;

    const QList<deviceList> &devices() const { return deviceItem; }

public slots:
    void onClickedCheckPort(bool status_1);
    void onClickedSelectPort(bool status_1);
    void onClickedSetAddressPort(bool status_1);
    void do_checkSocketReadyRead();
    bool isDhcpRequest(QByteArray datagram, int dataType);
    QByteArray createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType);
    QString macAddressToString(QByteArray macAddress);
    int checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr);
    bool isIpTextAvaliable(QString text);
    QString removeLeadingZeros(QString ip);
    bool isValidSubnetMask(QString subnetMask);

private:
    void startListening();
    void abandonListening(const QString &idleText, const QString &message,
                          const QString &detail = QString());
    void stopListening();
    void followChosenLink();
    void enableIdleControls();
    void showInDisplayLabel(const QString &text, const QString &detail = QString());
    void recordDiscover(const QByteArray &datagram);
    void showClientDescription(int row, const QByteArray &datagram);
    void answerRequest(const QByteArray &datagram);
    void broadcastReply(const deviceList &record, int dataType);
    void showOffered(int row);

    // Both address editors of a row take four groups of three digits.
    static constexpr char addressInputMask[] = "999.999.999.999;_";
    static constexpr char defaultNetmask[] = "255.255.255.0";

    QUdpSocket *udpSocket = nullptr;
    QList<deviceList> deviceItem;
    QTableWidgetItem *macItems[deviceRows] = {};
    QLineEdit *ipEdits[deviceRows] = {};
    QLineEdit *maskEdits[deviceRows] = {};
    QTableWidgetItem *statusItems[deviceRows] = {};
    Ui::netVaneClass *ui = nullptr;

    // While listening: the link the socket serves, its watch, and whether it
    // is away (gone, down or without the chosen address) since last looked at.
    ServerLink listeningOn;
    LinkWatcher *linkWatcher = nullptr;
    bool linkAway = false;
};

#endif // WINDOW_NETVANE_H
