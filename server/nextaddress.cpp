#include "nextaddress.h"

std::optional<QHostAddress> nextAddress(const QHostAddress &last, const QHostAddress &netmask,
                                        const std::function<bool(quint32)> &taken)
{
    const quint32 mask = netmask.toIPv4Address();
    const quint32 network = last.toIPv4Address() & mask;
    const quint32 broadcast = network | ~mask;
    // Only subnets of four addresses or more keep their ends for the
    // network and the broadcast.
    const bool endsKept = broadcast - network >= 3;
    for (quint64 candidate = quint64(last.toIPv4Address()) + 1; candidate <= broadcast;
         ++candidate) {
        const quint32 address = quint32(candidate);
        if (endsKept && (address == network || address == broadcast))
            continue;
        if (!taken(address))
            return QHostAddress(address);
    }
    return std::nullopt;
}
