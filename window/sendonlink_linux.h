#ifndef WINDOW_SENDONLINK_LINUX_H
#define WINDOW_SENDONLINK_LINUX_H

#include <QString>
#include <QtGlobal>

#include <cstddef>

#include "serversocket.h"

// The system's words for an errno.
QString systemText(int error);

// Sends the datagram to `to`:`port` out of the link's interface and from the
// link's address, whatever the routes say (IP_PKTINFO: ipi_ifindex and
// ipi_spec_dst). An empty text when it went, else "sendmsg: " and the
// system's words.
QString sendOnLink(int fd, const ServerLink &link, quint32 to, quint16 port, const char *data,
                   std::size_t size, int flags);

#endif // WINDOW_SENDONLINK_LINUX_H
