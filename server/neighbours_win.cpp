#include "neighbours.h"

#include <QUdpSocket>
#include <QtEndian>

// After Qt's headers, which the Windows ones would break by making
// "interface" a macro. GetIpNetTable2 needs _WIN32_WINNT 0x0600 (Vista) or
// later; MinGW-w64 and Qt take Windows 10's. Winsock 2 comes before
// anything that would pull in the old winsock.h, and its IP definitions
// before iphlpapi.h, which declares the table only when it has them.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <iphlpapi.h>
#include <netioapi.h>

#include <cstring>

namespace {

constexpr quint16 discardPort = 9;
constexpr ULONG hardwareAddressLength = 6; // Ethernet's

// The table as GetIpNetTable2 hands it out, given back when done with.
struct NeighbourTable
{
    NeighbourTable() : status(GetIpNetTable2(AF_INET, &rows)) {}
    ~NeighbourTable()
    {
        if (rows)
            FreeMibTable(rows);
    }
    NeighbourTable(const NeighbourTable &) = delete;
    NeighbourTable &operator=(const NeighbourTable &) = delete;
    MIB_IPNET_TABLE2 *rows = nullptr;
    const NETIO_STATUS status;
};

Neighbour fromRow(const MIB_IPNET_ROW2 &row)
{
    const QByteArray hardwareAddress(reinterpret_cast<const char *>(row.PhysicalAddress),
                                     int(row.PhysicalAddressLength));
    // Wine shows an address that nobody answered for with a row of its own,
    // in the stale state and with a hardware address of zeros.
    if (row.PhysicalAddressLength != hardwareAddressLength ||
        hardwareAddress.count('\0') == int(hardwareAddressLength))
        return {};
    // Wine 8 gives Linux's stale, delay and probe entries as reachable too,
    // so there a device that has left reads Reachable until Linux fails it.
    if (row.State == NlnsReachable)
        return {Neighbour::Reachable, hardwareAddress};
    // A stale answer is checked again once a datagram is to go there.
    if (row.State == NlnsProbe || row.State == NlnsDelay)
        return {Neighbour::Verifying, hardwareAddress};
    // Permanent rows are the operator's own, not an answer from the link.
    return {};
}

} // namespace

// Windows sends an IPv4 datagram out of the interface that holds its source
// address (the strong host model), and asks for the hardware address first;
// Wine ties a socket bound to one address to that address's interface.
Problem solicitNeighbour(const ServerLink &link, const QHostAddress &address)
{
    QUdpSocket socket;
    if (!socket.bind(link.address, 0) ||
        socket.writeDatagram(QByteArray(1, '\0'), address, discardPort) < 0)
        return systemFailure(socket.errorString());
    return {};
}

// SendARP would answer for one address in one call, but Wine lacks it; the
// neighbour table is read on Windows and under Wine alike.
Problem readNeighbours(const ServerLink &link, Neighbours &found)
{
    found.clear();
    const NeighbourTable table;
    // A table without an IPv4 entry comes as ERROR_NOT_FOUND.
    if (table.status == ERROR_NOT_FOUND)
        return {};
    if (table.status != NO_ERROR || !table.rows)
        return systemFailure(QString("GetIpNetTable2: error %1").arg(table.status));
    for (ULONG i = 0; i < table.rows->NumEntries; ++i) {
        const MIB_IPNET_ROW2 &row = table.rows->Table[i];
        if (row.Address.si_family != AF_INET || row.InterfaceIndex != ULONG(link.interfaceIndex))
            continue;
        quint32 held;
        std::memcpy(&held, &row.Address.Ipv4.sin_addr, sizeof held);
        const Neighbour neighbour = fromRow(row);
        if (neighbour.state != Neighbour::Unknown)
            found.insert(qFromBigEndian(held), neighbour);
    }
    return {};
}
