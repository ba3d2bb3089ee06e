#include "window/netvane.h"

// The receive loop and the registry look-ups are not built yet.

void netVane::do_checkSocketReadyRead() {}

QString netVane::macAddressToString(QByteArray macAddress)
{
    Q_UNUSED(macAddress)
    return {};
}

int netVane::checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr)
{
    Q_UNUSED(Item)
    Q_UNUSED(chaddr)
    return 0;
}
