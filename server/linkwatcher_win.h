#ifndef SERVER_LINKWATCHER_WIN_H
#define SERVER_LINKWATCHER_WIN_H

// What in Windows' announcements tells the watch that the chosen link went.

#include <QtGlobal>

// After Qt's headers, which the Windows ones would break by making
// "interface" a macro; Winsock 2 and its IP definitions come before the IP
// helper's, which need them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

// Whether the announcement is the deletion of the interface of that index.
bool isInterfaceLoss(MIB_NOTIFICATION_TYPE type, const MIB_IPINTERFACE_ROW *row, ULONG chosenIndex);
// Whether it is the deletion of that IPv4 address (as QHostAddress gives it).
bool isAddressLoss(MIB_NOTIFICATION_TYPE type, const MIB_UNICASTIPADDRESS_ROW *row,
                   quint32 chosenAddress);

#endif // SERVER_LINKWATCHER_WIN_H
