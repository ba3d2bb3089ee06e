/*
 * Takes a snapshot of the machine's network interfaces and judges a chosen link against it.
 * linksNow() builds the list through linkEntryOf(); lookAtLink() reads nothing but its arguments,
 * so its answer is as old as the list.
 */
#include "chosenlink.h"

#include <QNetworkInterface>

#include <algorithm>

LinkEntry linkEntryOf(const QNetworkInterface &networkInterface)
{
    const QNetworkInterface::InterfaceFlags flags = networkInterface.flags();
    // This is the name lookAtLink() compares, so a ServerLink has to carry the human-readable one,
    // not name().
    LinkEntry entry{networkInterface.humanReadableName(),
                    networkInterface.index(),
                    flags.testFlag(QNetworkInterface::IsUp),
                    flags.testFlag(QNetworkInterface::IsRunning),
                    {}};
    const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
    for (const QNetworkAddressEntry &address : entries)
        entry.addresses.append(address.ip());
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

LinkLook lookAtLink(const QList<LinkEntry> &links, const ServerLink &link)
{
    // The same address may sit on more than one interface: the name decides.
    const auto named = std::find_if(links.cbegin(), links.cend(), [&](const LinkEntry &entry) {
        return entry.name == link.interfaceName;
    });
    if (named == links.cend())
        return {LinkState::Gone, 0};
    // The first failing test decides: a link that is down and has also lost its address is
    // WithoutAddress, not Down.
    if (!named->addresses.contains(link.address))
        return {LinkState::WithoutAddress, named->index};
    if (!named->up)
        return {LinkState::Down, named->index};
    if (!named->running)
        return {LinkState::NoCarrier, named->index};
    return {LinkState::Present, named->index};
}
