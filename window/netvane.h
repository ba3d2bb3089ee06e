#ifndef WINDOW_NETVANE_H
#define WINDOW_NETVANE_H

#include <QByteArray>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QList>
#include <QMainWindow>
#include <QString>

#include <optional>

#include "dhcp/dhcpmessage.h"
#include "linkwatcher.h"
#include "neighbours.h"
#include "serversocket.h"

class OtherServers;

QT_BEGIN_NAMESPACE
class QLabel;
class QLineEdit;
class QTableWidgetItem;
class QTimer;
class QUdpSocket;
namespace Ui {
class netVaneClass;
}
QT_END_NAMESPACE

// The one window of the tool. It owns the socket, the registry of recorded
// clients and the cells of the device table; every operation is a slot here.
// The members are declared in groups, by the file in window/ that defines
// them; what DHCP itself says is in dhcp/, plain functions on bytes.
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
        // Asked by BOOTP, with no DHCP message type: answered by a plain
        // BOOTREPLY, which nothing acknowledges.
        bool bootp = false;
    };

    // Rows of the device table, and so the most clients that can be recorded.
    static constexpr int deviceRows = 10;
    // Datagrams one call of the receive loop reads before it lets the window
    // handle its other events.
    static constexpr int maxDatagramsPerCall = 64;

    // netvane.cpp: the form, its start-up texts and the forty cells.
    explicit netVane(QWidget *parent = nullptr);
    ~netVane() override;

    const QList<deviceList> &devices() const { return deviceItem; }
    // Whether a row's address is still being looked for on the link.
    bool checkingAddresses() const;
    // Whether a BOOTP device is still being looked for at the address it
    // was sent.
    bool watchingForUse() const;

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
    // portmanagement.cpp: the scan and the connect toggle.
    void onClickedCheckPort(bool status_1);
    void onClickedSelectPort(bool status_1);
    // addressassignment.cpp: the set-address command and the address texts.
    void onClickedSetAddressPort(bool status_1);
    // dhcpslots.cpp: the receive loop, and the DHCP slots, which hand the
    // bytes to dhcp::.
    void do_checkSocketReadyRead();
    bool isDhcpRequest(QByteArray datagram, int dataType);
    QByteArray createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType);
    QString macAddressToString(QByteArray macAddress);
    int checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr);
    // addressassignment.cpp
    bool isIpTextAvaliable(QString text);
    QString removeLeadingZeros(QString ip);
    bool isValidSubnetMask(QString subnetMask);

private:
    // netvane.cpp: the form and the rows.
    void resetRow(int row);
    // portmanagement.cpp
    void startListening();
    void abandonListening(const QString &idleText, const QString &message,
                          const QString &detail = QString());
    void stopListening();
    void followChosenLink();
    void showAway(const QString &text, const QString &detail);
    void enableIdleControls();
    void showInDisplayLabel(const QString &text, const QString &detail = QString());
    // Where an address lies as seen from the link the socket serves.
    enum class Placement
    {
        OwnAddress, // an address of this machine on that link
        OnLink,     // in one of the link's subnets
        OffLink
    };
    Placement placeOnLink(const QHostAddress &address) const;
    // dhcpslots.cpp
    void recordClient(const QByteArray &datagram, bool bootp);
    void showClientDescription(int row, const QByteArray &datagram, bool bootp);
    void answerRequest(const QByteArray &datagram);
    void noteDecline(const QByteArray &datagram);
    void noteRelease(const QByteArray &datagram);
    void showOtherServers();
    void noteOtherServerReply(const QHostAddress &source, const dhcp::ServerReply &reply);
    void showTakenElsewhere(int row, const QHostAddress &address, const QString &detail);
    // `dataType` dhcp::bootpReply sends a BOOTP client's reply.
    bool sendReply(int row, const deviceList &record, int dataType);
    // What an offer of the operator's address is for the record's client.
    static int offerType(const deviceList &record);
    std::optional<int> recordedRow(const QByteArray &chaddr);
    static bool addressChosen(const deviceList &record);
    // The row of the client that sent the datagram, when its record holds
    // `address` and the datagram names this server or none.
    std::optional<int> rowHolding(const QByteArray &datagram, const QHostAddress &address);
    // addressassignment.cpp
    void checkOrOffer(int row, const QHostAddress &address, const QHostAddress &netmask);
    void lookAtChecks();
    void offerAddress(int row, const QHostAddress &address, const QHostAddress &netmask,
                      const QString &detail = QString());
    void refuse(int row, const QString &text, const QString &detail = QString());
    void refuseWhileAway(int row);
    void showOffered(int row, const QString &detail = QString());
    // Looks, on a round of the check timer, for the BOOTP device at its
    // address, and asks the link for it now and then.
    void watchUse(int row, const Neighbours &neighbours);
    // Whether the system heard the record's device answer for its address
    // lately.
    static bool answersFor(const Neighbours &neighbours, const deviceList &record);
    void showStatus(int row, Qt::GlobalColor colour, const QString &text,
                    const QString &detail = QString());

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

    // What became of the operator's last setting of a row, beside its
    // record; a row that is set again, or reset, starts from nothing.
    struct AddressCheck
    {
        bool running = false;
        QHostAddress ip;
        QHostAddress netmask;
        QElapsedTimer since;
    };
    struct RowOutcome
    {
        // A refusal (a text, or an address that is taken) stays in the
        // status cell until the row is set again, whatever is sent to the
        // client meanwhile.
        bool refused = false;
        // The address set, while it is looked for on the link before it is
        // offered.
        AddressCheck check;
        // The address the row's device declined, not offered again from
        // the row until another one was set for it.
        QHostAddress declined;
        // After a BOOTREPLY: for a while, the address is asked for on the
        // link until the device answers for it.
        struct
        {
            bool running = false;
            QElapsedTimer since; // the last reply
            QElapsedTimer asked; // the last question on the link
            // Seen without the device answering for the address, at the
            // last reply or since: the system keeps an answer for half a
            // minute, so only one that comes after that counts.
            bool missed = false;
        } inUse;
    };
    RowOutcome outcomes[deviceRows];
    QTimer *checkTimer = nullptr;

    // While listening: the link the socket serves, its watch, and whether it
    // is away (gone, down or without the chosen address) since last looked at.
    ServerLink listeningOn;
    LinkWatcher *linkWatcher = nullptr;
    bool linkAway = false;
    // Tries again to bind the port that another program held when the link
    // came back.
    QTimer *rebindTimer = nullptr;
    // The other DHCP servers heard on the link, and where the window names
    // them: in the status bar, in red.
    OtherServers *otherServers = nullptr;
    QLabel *otherServerLabel = nullptr;
};

#endif // WINDOW_NETVANE_H
