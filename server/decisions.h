#ifndef SERVER_DECISIONS_H
#define SERVER_DECISIONS_H

// What the engine decides about a device, as plain functions: the device's
// row and what happened in, its new row and what to send out. Nothing here
// touches a socket, a table or a clock; the engine does (engine.cpp), so
// that each rule can be tried with made-up messages, rows and neighbour
// tables. The debug lines that tell a decision are written here; those of
// what the engine does with the system (binding, sending, asking the link)
// are the engine's.

#include "bootsettings.h"
#include "chosenlink.h"
#include "device.h"
#include "neighbours.h"
#include "problem.h"

#include "dhcp/dhcpmessage.h"

#include <QByteArray>
#include <QHostAddress>
#include <QString>

#include <optional>

namespace decide {

// A new device's row, for the DISCOVER or BOOTP request of a hardware
// address not recorded; none when the table is full with `recorded` rows.
std::optional<Device> newDevice(const dhcp::ClientMessage &message, int recorded);

// What the replies say beyond a row's address: the server's addresses and
// the boot files as the operator set them, and the address the server
// listens on, which a boot file's next server and this machine's server
// identifier are.
struct Replies
{
    BootSettings boot;
    QHostAddress local;
};
// The parts of a reply to the device, for what the message it answers asks.
dhcp::ReplyParts replyParts(const Device::Record &record, const dhcp::ClientAsks &asks,
                            const Replies &replies);

// What goes back to a recorded device for its message, and what its row
// becomes.
struct Answer
{
    Device device;    // the row as it becomes, whether the reply leaves or not
    QByteArray reply; // to the client port; empty: nothing is sent
    // What the row says once the reply left; nothing new while a refusal
    // stays in view.
    enum Then
    {
        Nothing,
        Offered,
        Acknowledged
    } then = Nothing;
};
Answer answer(const dhcp::ClientMessage &message, Device device, const Replies &replies = {});

// The offer of the operator's address to the device: a DHCPOFFER, or for a
// BOOTP device a BOOTREPLY.
QByteArray offerTo(const Device::Record &record, const Replies &replies = {});

// The row once an offer of its address left; `words` say why it was not
// looked for on the link first, if it was to be. A BOOTP device is then
// watched for at its address, from what `neighbours` say now: an answer the
// system kept from before is no sign that it took the reply.
Device offered(Device device, const QString &words, const Neighbours &neighbours, qint64 now);
// Whether the device's exchange with the server has ended, so that its row
// could make room for another: nothing is checked, watched for or fetched
// now, and an offer to it is answered or long abandoned.
constexpr qint64 offerAbandonedNs = 60 * qint64(1000000000);
bool exchangeEnded(const Device &device, qint64 now);
// The row once the acknowledgement of its request left.
Device acknowledged(Device device);
// The row when its reply could not leave.
Device notSent(Device device, const Problem &problem);

// What a reply of another DHCP server to the row's device makes of the row.
Device answeredElsewhere(Device device, const QHostAddress &source, const dhcp::ServerReply &reply);

// What the operator set for a row.
struct Setting
{
    QHostAddress ip;
    QHostAddress netmask;
};
// A press of set-address on a row with these texts, as typed: the address
// and netmask to set, or none where a text is refused (the row then says
// so), the same address is still being looked for, or it is the one the
// device declined, unless the operator offers it `again`.
struct Press
{
    Device device;
    std::optional<Setting> setting;
};
Press press(Device device, const QString &ipText, const QString &maskText, bool again = false);

// What becomes of an address the operator set, before anything is sent:
// refused while the link is away (`away` says why) or where this machine
// holds it; offered at once off the link's subnets; otherwise looked for on
// the link first. The row starts from nothing but its record and what it
// says.
struct Start
{
    Device device;
    enum Next
    {
        Refused,
        Offer,
        Check
    } next = Refused;
};
Start start(Device device, const Setting &setting, Placement placement, const ServerLink &link,
            const Problem &away);
// The row refused the address the operator set, which another device
// (`holder`, named `name`) was offered or holds, in another row or among
// the known devices.
Device heldElsewhere(Device device, const QHostAddress &ip, const QByteArray &holder,
                     const QString &name);
// The row refused while the link is away.
Device refusedWhileAway(Device device, const Problem &away);

// Whether a running check's address is free, taken (by `holder`), or still
// to be waited for, from what the neighbour table says at `now` (on the
// engine's clock, in nanoseconds, as every moment here).
struct CheckVerdict
{
    enum Kind
    {
        Waiting,
        Free,
        Taken
    } kind = Waiting;
    QByteArray holder;
};
CheckVerdict checkVerdict(const Device &device, const Neighbours &neighbours, qint64 now);
// The row once its address was found taken.
Device taken(Device device, const QByteArray &holder);

// A look at a BOOTP device that was sent its address: seen using it (an
// answer from it since it was last missed there), not seen in time, or to
// be asked for on the link again (not while the link is away).
struct UseLook
{
    Device device;
    bool ask = false;
};
UseLook watchUse(Device device, const Neighbours &neighbours, qint64 now, bool linkAway);

} // namespace decide

#endif // SERVER_DECISIONS_H
