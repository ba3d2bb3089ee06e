#ifndef SERVER_SENDONLINK_LINUX_H
#define SERVER_SENDONLINK_LINUX_H

#include <QString>
#include <QtGlobal>

#include <cstddef>

#include "problem.h"
#include "serversocket.h"

// The system's words for an errno.
QString systemText(int error);

// Sends the datagram to `to`:`port` out of the link's interface and from the
// link's address, whatever the routes say (IP_PKTINFO: ipi_ifindex and
// ipi_spec_dst). Nothing when it went, else "sendmsg: " and the system's
// words, which the caller puts in its own for the operator.
Problem sendOnLink(int fd, const ServerLink &link, quint32 to, quint16 port, const char *data,
                   std::size_t size, int flags);

#endif // SERVER_SENDONLINK_LINUX_H
