#include "decisions.h"

#include "addresstext.h"

#include <QDebug>

namespace {

// How long a device on the link has to answer for an address; one that the
// system knew before and is checking again may take longer (Linux asks it
// again only 5 s after the datagram, then three times, a second apart).
constexpr qint64 answerWithinMs = 1000;
constexpr qint64 verifyWithinMs = 9000;

// How long a BOOTP device is looked for at its address after each reply,
// and how often it is asked for there: Linux asks the link three times a
// second apart for each datagram that waits for an answer.
constexpr qint64 useWatchMs = 10000;
constexpr qint64 useAskIntervalMs = 2000;

// Whole milliseconds from one moment of the engine's clock to a later one,
// cut as a timer started at the first counts them.
qint64 millisecondsBetween(qint64 from, qint64 to)
{
    return (to - from) / 1000000;
}

Device refused(Device device, RowStatus status)
{
    device.refused = true;
    device.status = status;
    return device;
}

// Whether the system heard the device answer for its address lately.
bool answersFor(const Neighbours &neighbours, const Device::Record &record)
{
    const Neighbour neighbour = neighbours.value(record.ip.toIPv4Address());
    return neighbour.state == Neighbour::Reachable && neighbour.hardwareAddress == record.chaddr;
}

// A device names the server whose address it declines or gives back
// (RFC 2131 4.4.4, 4.4.6); a message for another server, or about an
// address this one did not give the device, is not about the row.
bool holds(const Device &device, const dhcp::ClientMessage &message, const QHostAddress &address,
           const QHostAddress &ours)
{
    return !message.namesAnotherServer(ours) && device.addressChosen() &&
           device.record.ip == address;
}

// The row's address goes out to the device.
void rememberOffer(Device &device)
{
    device.offeredBefore.removeAll(device.record.ip);
    device.offeredBefore.append(device.record.ip);
    if (device.offeredBefore.size() > Device::offersRemembered)
        device.offeredBefore.removeFirst();
}

Device::Record withMessage(Device::Record record, const dhcp::ClientMessage &message, bool bootp)
{
    record.bootp = bootp;
    record.description = dhcp::clientDescription(message);
    record.hostName = dhcp::shownClientText(message.hostName);
    record.asks = message.asks;
    return record;
}

} // namespace

std::optional<Device> decide::newDevice(const dhcp::ClientMessage &message, int recorded)
{
    if (recorded >= maxDevices) {
        qDebug() << "no list space";
        return std::nullopt;
    }
    qDebug() << "current list size:" << recorded;
    Device device;
    device.record.chaddr = message.chaddr;
    device.record.xid = message.xid;
    device.record = withMessage(device.record, message, message.kind == dhcp::ClientMessage::Bootp);
    qDebug() << "MAC ADDRESS:" << device.record.chaddr;
    if (device.record.bootp)
        qDebug() << "BOOTP client";
    return device;
}

dhcp::ReplyParts decide::replyParts(const Device::Record &record, const dhcp::ClientAsks &asks,
                                    const Replies &replies)
{
    dhcp::ReplyParts parts;
    parts.servers = replies.boot.servers;
    parts.local = replies.local;
    parts.bootFile = boot::fileFor(asks, record.bootFile, replies.boot).toUtf8();
    parts.asks = asks;
    return parts;
}

decide::Answer decide::answer(const dhcp::ClientMessage &message, Device device,
                              const Replies &replies)
{
    Answer answer{device, {}, Answer::Nothing};
    Device &row = answer.device;
    const QString mac = dhcp::hardwareAddressText(row.record.chaddr);
    // The identifier this server's replies name.
    const QHostAddress ours = dhcp::identifierFor(replies.boot.servers, replies.local);
    switch (message.kind) {
    case dhcp::ClientMessage::Discover:
    case dhcp::ClientMessage::Bootp: {
        // A device that got no offer starts a new transaction, and ignores
        // any offer that does not carry its current xid. A device whose boot
        // ROM asks by BOOTP may ask by DHCP once its system runs.
        const bool bootp = message.kind == dhcp::ClientMessage::Bootp;
        row.record = withMessage(row.record, message, bootp);
        row.record.xid = message.xid;
        // A device that asks by DHCP is acknowledged, not looked for on the
        // link, whether or not an offer goes out now.
        if (!bootp)
            row.watch.running = false;
        // The operator's address answers every DISCOVER: an offer that went
        // out while the device was not listening is not lost for good; a
        // BOOTP device asks until it is answered. An address still being
        // looked for on the link goes out once it is found free.
        // An address the device declined, which the operator offered it
        // once more, is not offered again unasked.
        if (row.addressChosen() && !row.check.running && row.record.ip != row.declined) {
            qDebug() << (bootp ? "BOOTP reply again:" : "offer again:") << row.record.ip.toString();
            answer.reply = offerTo(row.record, replies);
            answer.then = row.refused ? Answer::Nothing : Answer::Offered;
            rememberOffer(row);
        }
        break;
    }
    case dhcp::ClientMessage::Request: {
        // A device that asked by BOOTP and requests by DHCP now, as a system
        // booted from a BOOTP boot ROM does, is answered by DHCP from now on.
        if (row.record.bootp) {
            row.record = withMessage(row.record, message, false);
            row.watch.running = false;
        }
        // The device chose another server's offer (RFC 2131 4.3.2): an
        // answer from here too would leave it with an address that server
        // does not know of.
        if (message.namesAnotherServer(ours)) {
            qDebug() << "request for another server, not answered:"
                     << QString(mac + ' ' + message.server.toString());
            row.status = {RowStatus::ChoseOtherServer, message.requestedAddress(),
                          row.record.chaddr, message.server};
            break;
        }
        // Acknowledging before the operator chose an address would bind the
        // device to 0.0.0.0 for good; it asks again and is answered then.
        if (!row.addressChosen()) {
            qDebug() << "no address set, request not answered:" << mac;
            break;
        }
        // The operator has set another address, which is still being looked for.
        if (row.check.running) {
            qDebug() << "address being checked, request not answered:" << mac;
            break;
        }
        // A device that asks for another address (one it remembers from
        // another network, in INIT-REBOOT or RENEWING, or one another server
        // offered in this server's name) is told no (RFC 2131 4.3.2), so
        // that it starts over with a DISCOVER and is offered the row's.
        if (const QHostAddress asked = message.requestedAddress();
            !asked.isNull() && asked != row.record.ip) {
            // It names no server, or this one (another would not be
            // answered); this one never offered it that address.
            const bool inOurName = !message.server.isNull() && !row.offeredBefore.contains(asked);
            qDebug() << (inOurName ? "request in this server's name for another address, refused:"
                                   : "request for another address, refused:")
                     << QString(mac + ' ' + asked.toString());
            answer.reply = dhcp::nak(message.xid, row.record.chaddr, ours);
            if (!row.refused)
                row.status = {inOurName ? RowStatus::AskedInOurName : RowStatus::AskedOther, asked,
                              row.record.chaddr, message.server};
            break;
        }
        // Each reply carries the xid of the message it answers (RFC 2131).
        answer.reply =
            dhcp::reply(dhcp::dhcpAck, message.xid, row.record.chaddr, row.record.ip,
                        row.record.netmask, replyParts(row.record, message.asks, replies));
        answer.then = row.refused ? Answer::Nothing : Answer::Acknowledged;
        break;
    }
    case dhcp::ClientMessage::Decline: {
        // The device found its address taken (RFC 2131 4.4.1: it probes it
        // with ARP): it is not offered again until the operator sets another.
        if (!holds(row, message, message.requested, ours))
            break;
        qDebug() << "address declined:" << QString(mac + ' ' + row.record.ip.toString());
        row.declined = row.record.ip;
        row.status = {RowStatus::Declined, row.record.ip, row.record.chaddr};
        row.record.ip = QHostAddress();
        // Nothing is looked for at an address the device no longer has.
        row.watch.running = false;
        break;
    }
    case dhcp::ClientMessage::Release: {
        // The device gave its address back; it is given the same one when it
        // asks again.
        if (!holds(row, message, message.ciaddr, ours))
            break;
        qDebug() << "address released:" << QString(mac + ' ' + row.record.ip.toString());
        if (!row.refused && !row.check.running)
            row.status = {RowStatus::Released, row.record.ip};
        break;
    }
    default:
        break;
    }
    return answer;
}

QByteArray decide::offerTo(const Device::Record &record, const Replies &replies)
{
    const dhcp::ReplyParts parts = replyParts(record, record.asks, replies);
    if (record.bootp)
        return dhcp::bootpReplyTo(record.xid, record.chaddr, record.ip, record.netmask, parts);
    return dhcp::reply(dhcp::dhcpOffer, record.xid, record.chaddr, record.ip, record.netmask,
                       parts);
}

Device decide::offered(Device device, const QString &words, const Neighbours &neighbours,
                       qint64 now)
{
    // Black until the device's request is acknowledged. Nothing acknowledges
    // a BOOTREPLY: that row waits until the device is seen answering for its
    // address on the link, from its own hardware address.
    device.status = {RowStatus::Offered, device.record.ip, {}, {}, words};
    device.offeredAt = now;
    rememberOffer(device);
    Device::UseWatch &watch = device.watch;
    if (!device.record.bootp) {
        // A device that asked by BOOTP before and by DHCP now is
        // acknowledged instead.
        watch.running = false;
        return device;
    }
    device.status.note = RowStatus::Awaited;
    watch.since = now;
    watch.missed = !answersFor(neighbours, device.record);
    // Each BOOTREQUEST is answered; the link is asked no more often for it.
    if (!watch.running)
        watch.asked = -1;
    watch.running = true;
    return device;
}

bool decide::exchangeEnded(const Device &device, qint64 now)
{
    if (device.check.running || device.watch.running)
        return false;
    switch (device.status.kind) {
    case RowStatus::Checking:
    case RowStatus::Fetching:
        return false;
    case RowStatus::Offered:
        // Nothing answers an offer to a BOOTP device: its watch ends it. A
        // DHCP client asks for what it was offered within seconds, or not
        // at all: it went, or took another server's offer unheard.
        return device.record.bootp || now - device.offeredAt >= offerAbandonedNs;
    default:
        return true;
    }
}

Device decide::acknowledged(Device device)
{
    device.status = {RowStatus::Acknowledged, device.record.ip};
    // A declined address that the operator offered again and the device
    // took is declined no more.
    if (device.declined == device.record.ip)
        device.declined = QHostAddress();
    return device;
}

Device decide::notSent(Device device, const Problem &problem)
{
    qDebug() << "reply not sent:" << problem.detail;
    if (!device.refused)
        device.status = {RowStatus::NotSent, {}, {}, {}, problem.detail};
    return device;
}

Device decide::answeredElsewhere(Device device, const QHostAddress &source,
                                 const dhcp::ServerReply &reply)
{
    qDebug() << "another server answered:"
             << QString(dhcp::hardwareAddressText(reply.chaddr) + ' ' + source.toString());
    RowStatus::Kind kind =
        RowStatus::GivenElsewhere; // an ACK, or a BOOTREPLY, which is not acknowledged
    if (reply.type == dhcp::dhcpNak)
        kind = RowStatus::RefusedElsewhere;
    else if (reply.type == dhcp::dhcpOffer)
        kind = RowStatus::OfferedElsewhere;
    device.status = {kind, reply.yiaddr, reply.chaddr, source};
    return device;
}

decide::Press decide::press(Device device, const QString &ipText, const QString &maskText,
                            bool again)
{
    const bool ipUsable = addressText::isUsable(ipText);
    if (!ipUsable || !addressText::isNetmask(maskText)) {
        // The record keeps what an earlier press stored; nothing is sent.
        qDebug() << "ip is not right";
        device.check.running = false;
        device.watch.running = false;
        return {refused(device, {ipUsable ? RowStatus::BadNetmaskText : RowStatus::BadAddressText}),
                std::nullopt};
    }
    const QHostAddress address(addressText::withoutLeadingZeros(ipText));
    qDebug() << "ip is right:" << ipText;
    qDebug() << "ip host address:" << address.toString();
    const QHostAddress netmask(maskText);
    // Pressed again while the same address is looked for: one offer.
    const Device::Check &check = device.check;
    if (check.running && check.ip == address && check.netmask == netmask)
        return {device, std::nullopt};
    // The device found this one taken; another must be typed for it, or
    // this one offered again.
    if (address == device.declined && !again) {
        qDebug() << "declined before, not offered:" << address.toString();
        return {device, std::nullopt};
    }
    return {device, Setting{address, netmask}};
}

decide::Start decide::start(Device device, const Setting &setting, Placement placement,
                            const ServerLink &link, const Problem &away)
{
    // An address that another device on the link answers for is not
    // offered: the device would find it taken (or, without a probe of its
    // own, take it from the other device).
    device.check = {};
    device.refused = false;
    // The device's next DISCOVERs are not offered an address it declined,
    // also when the operator offers it again.
    if (device.declined != setting.ip)
        device.declined = QHostAddress();
    device.watch = {};
    // Silence on a link that is away says nothing, and nothing would reach
    // the device.
    if (away)
        return {refusedWhileAway(device, away), Start::Refused};
    switch (placement) {
    case Placement::OwnAddress:
        // It never leaves this machine, so no device answers for it.
        qDebug() << "address of this machine:" << setting.ip.toString();
        return {refused(device, {RowStatus::OwnAddress, setting.ip, {}, {}, link.interfaceName}),
                Start::Refused};
    case Placement::OffLink:
        return {device, Start::Offer};
    case Placement::OnLink:
        break;
    }
    return {device, Start::Check};
}

Device decide::heldElsewhere(Device device, const QHostAddress &ip, const QByteArray &holder,
                             const QString &name)
{
    qDebug() << "address of another device, not offered:"
             << QString(ip.toString() + ' ' + dhcp::hardwareAddressText(holder));
    device.check = {};
    device.watch = {};
    return refused(device, {RowStatus::HeldByRow, ip, holder, {}, name});
}

Device decide::refusedWhileAway(Device device, const Problem &away)
{
    qDebug() << "link away, not offered:" << dhcp::hardwareAddressText(device.record.chaddr);
    return refused(device, {RowStatus::LinkAway, {}, {}, {}, away.message});
}

decide::CheckVerdict decide::checkVerdict(const Device &device, const Neighbours &neighbours,
                                          qint64 now)
{
    const Neighbour neighbour = neighbours.value(device.check.ip.toIPv4Address());
    // The device itself, known from before, can only be offered its
    // address, whatever the system's check of it gives.
    const bool itself =
        neighbour.state != Neighbour::Unknown && neighbour.hardwareAddress == device.record.chaddr;
    const qint64 waited = millisecondsBetween(device.check.since, now);
    if (neighbour.state != Neighbour::Reachable && !itself &&
        waited < (neighbour.state == Neighbour::Verifying ? verifyWithinMs : answerWithinMs))
        return {CheckVerdict::Waiting, {}};
    // The device may hold it already (it asks again for the address it was
    // given before).
    if (neighbour.state == Neighbour::Reachable && !itself)
        return {CheckVerdict::Taken, neighbour.hardwareAddress};
    return {CheckVerdict::Free, {}};
}

Device decide::taken(Device device, const QByteArray &holder)
{
    qDebug() << "address in use:"
             << QString(device.check.ip.toString() + ' ' + dhcp::hardwareAddressText(holder));
    return refused(device, {RowStatus::Taken, device.check.ip, holder});
}

decide::UseLook decide::watchUse(Device device, const Neighbours &neighbours, qint64 now,
                                 bool linkAway)
{
    Device::UseWatch &watch = device.watch;
    if (!answersFor(neighbours, device.record)) {
        watch.missed = true;
    } else if (watch.missed) {
        // An answer from the device since it was last missed, and so since
        // the reply.
        watch.running = false;
        qDebug() << "BOOTP address in use:"
                 << QString(dhcp::hardwareAddressText(device.record.chaddr) + ' ' +
                            device.record.ip.toString());
        device.status = {RowStatus::SeenInUse, device.record.ip, device.record.chaddr};
        return {device, false};
    }
    // The row stays black: the device may take the address later, or not
    // at all, and asks again when it starts over.
    if (millisecondsBetween(watch.since, now) >= useWatchMs) {
        watch.running = false;
        if (device.status.note == RowStatus::Awaited)
            device.status.note = RowStatus::NotSeen;
        return {device, false};
    }
    // Nothing is asked while the link is away.
    if (linkAway || (watch.asked >= 0 && millisecondsBetween(watch.asked, now) < useAskIntervalMs))
        return {device, false};
    watch.asked = now;
    return {device, true};
}
