#include "window/netvane.h"

// Request recognition and the reply builder are not built yet.

bool netVane::isDhcpRequest(QByteArray datagram, int dataType)
{
    Q_UNUSED(datagram)
    Q_UNUSED(dataType)
    return false;
}

QByteArray netVane::createDhcpReply(deviceList dev_Item, QHostAddress offeredIp, int dataType)
{
    Q_UNUSED(dev_Item)
    Q_UNUSED(offeredIp)
    Q_UNUSED(dataType)
    return {};
}
