#include "netvane.h"

// Scanning the local addresses and binding the chosen one are not built yet.

void netVane::onClickedCheckPort(bool status_1)
{
    Q_UNUSED(status_1)
}

void netVane::onClickedSelectPort(bool status_1)
{
    Q_UNUSED(status_1)
}
