/*
 * Copies the machine's interfaces into plain entries, then judges the chosen link, or an address,
 * against such a list. Both judgements find the link by its exact name first. Neither asks the
 * system anything, so a result is only as fresh as the list passed in.
 */
#include "chosenlink.h"

#include <QNetworkInterface>

#include <algorithm>

LinkEntry linkEntryOf(const QNetworkInterface &networkInterface)
{
    const QNetworkInterface::InterfaceFlags flags = networkInterface.flags();
    LinkEntry entry{networkInterface.humanReadableName(),
                    networkInterface.index(),
                    flags.testFlag(QNetworkInterface::IsUp),
                    flags.testFlag(QNetworkInterface::IsRunning),
                    {}};
    const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
    for (const QNetworkAddressEntry &address : entries)
        entry.addresses.append({address.ip(), address.prefixLength()});
    return entry;
}

QList<LinkEntry> linksNow()
{
    QList<LinkEntry> links;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        if (networkInterface.isValid())
            links.append(linkEntryOf(networkInterface));
    }
    return links;
}

namespace {

// The same address may sit on more than one interface: the name decides.
const LinkEntry *linkNamed(const QList<LinkEntry> &links, const QString &name)
{
    const auto named = std::find_if(links.cbegin(), links.cend(),
                                    [&](const LinkEntry &entry) { return entry.name == name; });
    // Points into the caller's list, so it holds only while that list lives unchanged; of
    // duplicate names the first wins.
    return named == links.cend() ? nullptr : &*named;
}

} // namespace

LinkLook lookAtLink(const QList<LinkEntry> &links, const ServerLink &link)
{
    const LinkEntry *named = linkNamed(links, link.interfaceName);
    if (!named)
        return {LinkState::Gone, 0};
    // Tested before the flags, so an interface that is down and has also lost the chosen address
    // reports WithoutAddress, not Down.
    if (std::none_of(named->addresses.cbegin(), named->addresses.cend(),
                     [&](const LinkAddress &address) { return address.ip == link.address; }))
        return {LinkState::WithoutAddress, named->index};
    if (!named->up)
        return {LinkState::Down, named->index};
    if (!named->running)
        return {LinkState::NoCarrier, named->index};
    return {LinkState::Present, named->index};
}

Placement placeOnLink(const QHostAddress &address, const QList<LinkEntry> &links,
                      const ServerLink &link)
{
    // The chosen address counts also while the link is away without it.
    if (address == link.address)
        return Placement::OwnAddress;
    const LinkEntry *named = linkNamed(links, link.interfaceName);
    if (!named)
        return Placement::OffLink;
    Placement placement = Placement::OffLink;
    for (const LinkAddress &own : named->addresses) {
        if (own.ip.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        if (own.ip == address)
            return Placement::OwnAddress;
        if (address.isInSubnet(own.ip, own.prefixLength))
            placement = Placement::OnLink;
    }
    return placement;
}
