#ifndef SERVER_EVENTRECORD_H
#define SERVER_EVENTRECORD_H

// What became of the devices since the program started, with its time, for
// the operator to look back on or hand to a customer: kept in memory only,
// the oldest going first once there are too many to keep.

#include "device.h"

#include <QByteArray>
#include <QDateTime>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <optional>

struct DeviceEvent
{
    enum Kind
    {
        Seen,         // a new row for the device's DISCOVER or BOOTP request (bootp says which)
        Offered,      // its address went out
        Acknowledged, // its request was acknowledged
        InUse,        // a BOOTP device answers for its address on the link
        Declined,
        Released,
        Refused,     // the row's address was not sent, or the device's request was refused (status)
        OtherServer, // another DHCP server answered it, or it chose one (status)
        TableFull,   // no row was free for it
        NotKnown,    // not on the known devices' list, which alone is answered
        // A boot file's transfer by TFTP began, ended whole, or failed
        // (status says which file and why).
        TransferStarted,
        TransferDone,
        TransferFailed
    };
    QDateTime time;
    Kind kind = Seen;
    QByteArray chaddr;
    QString name; // its known name, else its host name
    QHostAddress address;
    bool bootp = false;
    RowStatus status; // what its row said then, which tells why
};

// The key of a kind in an exported record: plain English words for
// scripts, whatever the language of the window.
const char *eventKey(DeviceEvent::Kind kind);

// The event of a row's new status, if it is one the record keeps.
std::optional<DeviceEvent::Kind> eventOf(const RowStatus &status);

class EventRecord
{
public:
    // Made-up devices that flood the link may bring many; the record keeps
    // at least the latest this many, and drops the oldest tenth at a time.
    static constexpr qsizetype kept = 100000;

    void append(const DeviceEvent &event);
    // The oldest first.
    const QList<DeviceEvent> &events() const { return list; }
    // How many went for lack of room.
    qint64 dropped() const { return droppedCount; }

private:
    QList<DeviceEvent> list;
    qint64 droppedCount = 0;
};

#endif // SERVER_EVENTRECORD_H
