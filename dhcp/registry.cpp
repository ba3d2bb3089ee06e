#include "window/netvane.h"

// The receive loop is not built yet.

void netVane::do_checkSocketReadyRead() {}

QString netVane::macAddressToString(QByteArray macAddress)
{
    // Two upper-case hexadecimal digits a byte, joined by ':' (00:0C:29:AB:CD:EF).
    return QString::fromLatin1(macAddress.toHex(':').toUpper());
}

int netVane::checkHaveMacAddress(QList<deviceList> Item, QByteArray chaddr)
{
    // 1-based, so that 0 can say "not recorded".
    for (int i = 0; i < Item.size(); ++i) {
        if (Item.at(i).chaddr == chaddr)
            return i + 1;
    }
    return 0;
}
