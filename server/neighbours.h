#ifndef SERVER_NEIGHBOURS_H
#define SERVER_NEIGHBOURS_H

// What the system knows of the device behind an address on a link: it asks
// the link itself (ARP) when a datagram is to be sent there, and keeps the
// answer in its neighbour table, which any program may read. How to read it
// is the platform's own; the build picks one file: neighbours_linux.cpp or
// neighbours_win.cpp.

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>

#include "problem.h"
#include "serversocket.h"

struct Neighbour
{
    enum State
    {
        Unknown,   // no entry, or one without an answer (not yet, or failed)
        Verifying, // an older answer that the system is checking again
        Reachable  // the system heard from `hardwareAddress` lately
    };
    State state = Unknown;
    QByteArray hardwareAddress; // 6 bytes when the state is not Unknown
};

// Sends one datagram to the discard port (9) of `address` out of the link,
// from the link's address, so that the system finds out who holds it.
Problem solicitNeighbour(const ServerLink &link, const QHostAddress &address);

// What the neighbour table says now of the IPv4 addresses on the link's
// interface, by address; one read serves every address looked for. Where
// the read fails, `neighbours` keeps what came before the failure.
using Neighbours = QHash<quint32, Neighbour>;
Problem readNeighbours(const ServerLink &link, Neighbours &neighbours);

#endif // SERVER_NEIGHBOURS_H
