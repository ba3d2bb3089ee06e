#ifndef SERVER_CHOSENLINK_H
#define SERVER_CHOSENLINK_H

// How the link the operator chose is doing, and where an address lies as
// seen from it, told from a list of this machine's interfaces: the engine
// follows the link and places the operator's addresses with this, and the
// Windows watch looks at it between the system's announcements. A plain
// list, so that the rules can be tried on made-up interfaces.

#include "serversocket.h"

#include <QHostAddress>
#include <QList>
#include <QString>

// An address of an interface, with the length of its subnet's prefix.
struct LinkAddress
{
    LinkAddress(const QHostAddress &ip = {}, int prefixLength = -1)
        : ip(ip), prefixLength(prefixLength)
    {}
    QHostAddress ip;
    int prefixLength; // -1 when not known
};

// One interface of this machine, as far as following a link needs it.
struct LinkEntry
{
    QString name; // as the scan shows it
    int index = 0;
    bool up = false;
    bool running = false; // up with a carrier
    QList<LinkAddress> addresses;
};

QT_BEGIN_NAMESPACE
class QNetworkInterface;
QT_END_NAMESPACE

LinkEntry linkEntryOf(const QNetworkInterface &networkInterface);
// The interfaces of this machine now.
QList<LinkEntry> linksNow();

enum class LinkState
{
    Present,
    Gone,
    WithoutAddress,
    Down,
    NoCarrier // up, but nothing at the other end (a pulled cable)
};

// The chosen link as seen in one list: its state, and the index of the
// interface of its name (0 when there is none). The link has changed when
// two looks differ: an adapter plugged back is a new interface under the old
// name, so the index tells it even when the state was not seen to change.
struct LinkLook
{
    LinkState state = LinkState::Gone;
    int index = 0;

    bool operator==(const LinkLook &other) const
    {
        return state == other.state && index == other.index;
    }
    bool operator!=(const LinkLook &other) const { return !(*this == other); }
};

LinkLook lookAtLink(const QList<LinkEntry> &links, const ServerLink &link);

// Where an address lies as seen from the link the socket serves.
enum class Placement
{
    OwnAddress, // an address of this machine on that link, or the chosen one
    OnLink,     // in one of the link's IPv4 subnets
    OffLink
};
Placement placeOnLink(const QHostAddress &address, const QList<LinkEntry> &links,
                      const ServerLink &link);

#endif // SERVER_CHOSENLINK_H
