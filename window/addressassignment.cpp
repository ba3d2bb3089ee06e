#include "netvane.h"

// The set-address command and the address text rules are not built yet.

void netVane::onClickedSetAddressPort(bool status_1)
{
    Q_UNUSED(status_1)
}

bool netVane::isIpTextAvaliable(QString text)
{
    Q_UNUSED(text)
    return false;
}

QString netVane::removeLeadingZeros(QString ip)
{
    return ip;
}

bool netVane::isValidSubnetMask(QString subnetMask)
{
    Q_UNUSED(subnetMask)
    return false;
}
