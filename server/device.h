#ifndef SERVER_DEVICE_H
#define SERVER_DEVICE_H

// One device the engine has heard, as its row of the table holds it: what
// the device said, what the operator set for it, and what became of that.
// Plain values, so that every decision about a device can be tried on a
// made-up one (decisions.h).

#include "tftp.h"

#include "dhcp/dhcpmessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

// The rows of the table, and so the most devices the engine records.
constexpr int maxDevices = 10;

// What a row says of its device now, in the status cell: the last thing
// that became of it, with what the words for it need. The window words it
// (window/texts.cpp).
struct RowStatus
{
    enum Kind
    {
        Blank,        // nothing set for the device yet
        Offered,      // the address went out; until the device takes it
        Acknowledged, // the device's request for it was acknowledged
        SeenInUse,    // a BOOTP device answers for it on the link
        Checking,     // looked for on the link before it is offered
        BadAddressText,
        BadNetmaskText,
        Taken,      // another device on the link answers for it
        OwnAddress, // this machine holds it
        // Another row's device was offered it or holds it, or the known
        // devices keep it for another device (hardwareAddress, words: its
        // name).
        HeldByRow,
        LinkAway, // the link was away when it was set
        Declined, // the device found it taken after it got it
        Released, // the device gave it back
        NotSent,  // the reply could not leave
        // The device asked for another address than the row's and was told
        // no (DHCPNAK); and the same, asked of this server by its
        // identifier, which never offered the device that address.
        AskedOther,
        AskedInOurName,
        // Another DHCP server: the device chose its offer, it offered the
        // device an address, it gave the device one, or it refused the
        // device's request.
        ChoseOtherServer,
        OfferedElsewhere,
        GivenElsewhere,
        RefusedElsewhere,
        // The device fetches a boot file by TFTP, fetched it whole, or its
        // transfer failed (transfer says which file, how far and why).
        Fetching,
        Fetched,
        FetchFailed
    };
    // Of an offer to a BOOTP device, which nothing acknowledges: whether it
    // is still looked for at its address, or was not seen there in time.
    enum BootpNote
    {
        NoNote,
        Awaited,
        NotSeen
    };

    Kind kind = Blank;
    QHostAddress address;       // the address it is about; may be null for another server's
    QByteArray hardwareAddress; // the device's, or the holder's (Taken)
    QHostAddress server;        // the other server
    // The system's words (NotSent); the link's away text (LinkAway); the
    // interface (OwnAddress); why the address could not be checked (Offered).
    QString words;
    BootpNote note = NoNote;
    tftp::Transfer transfer; // of Fetching, Fetched and FetchFailed
};

struct Device
{
    // What the device said of itself in its last DISCOVER or BOOTP request
    // (or in the REQUEST with which a BOOTP device turns to DHCP), and what
    // the operator set for it: the address it is given (null until one is
    // set, and again once it declined that one) and the netmask. What the
    // window shows of its records (netVane::deviceList).
    struct Record
    {
        QByteArray chaddr; // its 6-byte hardware address
        QByteArray xid;    // of its last DISCOVER or BOOTP request, echoed in the offers
        QHostAddress ip;
        QHostAddress netmask = QHostAddress(quint32(0xFFFFFF00)); // 255.255.255.0 until set
        // Asked by BOOTP last, with no DHCP message type: answered by a plain
        // BOOTREPLY, which nothing acknowledges.
        bool bootp = false;
        QString description; // its host name and vendor class, as dhcp::clientDescription says
        QString hostName;    // its host name alone, as plain text
        // The name the operator gave it among the known devices, when it is
        // one of them.
        QString name;
        // Its own boot file among the known devices; none when empty.
        QString bootFile;
        // What its last DISCOVER or BOOTP request asked of the offer.
        dhcp::ClientAsks asks;
    };
    // An address the operator set, while it is looked for on the link
    // before it is offered: the device is not answered meanwhile.
    struct Check
    {
        bool running = false;
        QHostAddress ip;
        QHostAddress netmask;
        qint64 since = 0; // on the engine's clock, in nanoseconds
    };
    // After a BOOTREPLY: for a while the address is asked for on the link
    // until the device answers for it there.
    struct UseWatch
    {
        bool running = false;
        qint64 since = 0;  // the last reply, on the engine's clock
        qint64 asked = -1; // the last question on the link; -1: none since the watch began
        // Seen without the device answering for the address, at the last
        // reply or since: the system keeps an answer for half a minute, so
        // only one that comes after that counts.
        bool missed = false;
    };

    bool addressChosen() const { return !record.ip.isNull(); }

    Record record;
    Check check;
    // A refusal (a text, or an address that is taken) stays in the status
    // cell until the row is set again, whatever is sent to the device
    // meanwhile.
    bool refused = false;
    // The address the device declined, not offered again from the row until
    // another one was set for it.
    QHostAddress declined;
    UseWatch watch;
    // The last offer to it, on the engine's clock.
    qint64 offeredAt = 0;
    RowStatus status;
    // The addresses offered to the device, the latest last: one it asks for
    // after the operator set another came from here, not from a server
    // that answers in this one's name.
    QList<QHostAddress> offeredBefore;
    static constexpr int offersRemembered = 8;
};

#endif // SERVER_DEVICE_H
