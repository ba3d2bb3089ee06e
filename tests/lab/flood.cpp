// A flood of datagrams, as fast as one sender can push them, from eth0 of a
// lab client namespace. To port 67: junk of any length, datagrams too short
// to be DHCP, DISCOVERs from a set of random hardware addresses, REQUESTs
// from the same addresses, and BOOTP requests (no option 53; the cookie and
// END, or RFC 951's zero vendor field) from them too. To port 68, as other DHCP servers would
// answer: DHCPOFFERs, DHCPACKs and DHCPNAKs, from each of the SERVER addresses in turn, for
// hardware addresses of their own that no DISCOVER or REQUEST uses; and, from NOT_A_SERVER,
// datagrams there that are no server's reply (a BOOTREQUEST, or a BOOTREPLY cut short). Bounded in
// time and in count; it stops by itself.
//
//   flood SECONDS MAX_DATAGRAMS HARDWARE_ADDRESSES NOT_A_SERVER SERVER...
//
// Every address is one of 198.18.0.0/15. Prints "sent N" and the count of
// each kind when it stops.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int serverPort = 67;
constexpr int clientPort = 68;
constexpr std::size_t bootpLength = 236;
constexpr std::size_t yiaddrOffset = 16;
constexpr unsigned char cookie[] = {0x63, 0x82, 0x53, 0x63};
constexpr std::uint32_t labNetwork = 0xC6120000; // 198.18.0.0/15, the only addresses used
constexpr std::uint32_t labMask = 0xFFFE0000;

enum Kind
{
    Junk,
    Short,
    Discover,
    Request,
    Bootp,
    Offer,
    Ack,
    Nak,
    NotAReply,
    Kinds
};
const char *const kindNames[Kinds] = {"junk",  "short", "discover", "request",    "bootp",
                                      "offer", "ack",   "nak",      "not-a-reply"};

using Mac = std::array<unsigned char, 6>;

// The fixed part, the cookie and option 53 of a message.
std::vector<unsigned char> fixedPart(unsigned char op, int type, const Mac &mac, std::uint32_t xid)
{
    std::vector<unsigned char> message(bootpLength, 0);
    message[0] = op; // 1 BOOTREQUEST, 2 BOOTREPLY
    message[1] = 1;  // htype Ethernet
    message[2] = 6;  // hlen
    std::memcpy(&message[4], &xid, sizeof xid);
    std::memcpy(&message[28], mac.data(), mac.size());
    message.insert(message.end(), std::begin(cookie), std::end(cookie));
    message.insert(message.end(), {53, 1, static_cast<unsigned char>(type)});
    return message;
}

std::vector<unsigned char> clientMessage(int type, const Mac &mac, std::uint32_t xid)
{
    std::vector<unsigned char> request = fixedPart(1, type, mac, xid);
    request.push_back(255);
    return request;
}

// A server's reply giving `yiaddr` (network byte order), naming the server
// in option 54 as its source address.
std::vector<unsigned char> serverReply(int type, const Mac &mac, std::uint32_t xid,
                                       std::uint32_t yiaddr, std::uint32_t server)
{
    std::vector<unsigned char> reply = fixedPart(2, type, mac, xid);
    std::memcpy(&reply[yiaddrOffset], &yiaddr, sizeof yiaddr);
    reply.insert(reply.end(), {54, 4});
    reply.insert(reply.end(), reinterpret_cast<const unsigned char *>(&server),
                 reinterpret_cast<const unsigned char *>(&server) + sizeof server);
    reply.push_back(255);
    return reply;
}

// A UDP datagram from `source` (network byte order), port 67, to the
// broadcast address, port 68, as a raw IP packet: the client namespace has
// no address of its own, and each server needs one. The kernel fills in the
// IP checksum; a UDP checksum of 0 means none (RFC 768).
std::vector<unsigned char> fromServer(std::uint32_t source, const std::vector<unsigned char> &data)
{
    iphdr ip{};
    ip.version = 4;
    ip.ihl = sizeof ip / 4;
    ip.tot_len = htons(static_cast<std::uint16_t>(sizeof(iphdr) + sizeof(udphdr) + data.size()));
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.saddr = source;
    ip.daddr = htonl(INADDR_BROADCAST);
    udphdr udp{};
    udp.source = htons(serverPort);
    udp.dest = htons(clientPort);
    udp.len = htons(static_cast<std::uint16_t>(sizeof udp + data.size()));
    std::vector<unsigned char> packet(sizeof ip + sizeof udp + data.size());
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::copy(data.begin(), data.end(), packet.begin() + sizeof ip + sizeof udp);
    return packet;
}

// A socket that broadcasts on eth0 alone.
int linkSocket(int type, int protocol)
{
    const int fd = socket(AF_INET, type, protocol);
    const int on = 1;
    const char link[] = "eth0";
    if (fd >= 0 && (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
                    setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link, sizeof link) != 0)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool labAddress(const char *text, std::uint32_t &address)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, text, &parsed) != 1 || (ntohl(parsed.s_addr) & labMask) != labNetwork)
        return false;
    address = parsed.s_addr;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s SECONDS MAX_DATAGRAMS HARDWARE_ADDRESSES NOT_A_SERVER SERVER...\n",
                     argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const long long maxDatagrams = std::atoll(argv[2]);
    const int addressCount = std::atoi(argv[3]);
    if (seconds <= 0 || seconds > 120 || maxDatagrams <= 0 || addressCount <= 0) {
        std::fprintf(stderr, "flood: bounds out of range\n");
        return 2;
    }
    std::uint32_t notAServer = 0;
    std::vector<std::uint32_t> servers(argc - 5);
    bool addressesValid = labAddress(argv[4], notAServer);
    for (int i = 5; i < argc; ++i)
        addressesValid = addressesValid && labAddress(argv[i], servers[i - 5]);
    if (!addressesValid) {
        std::fprintf(stderr, "flood: an address is not one of 198.18.0.0/15\n");
        return 2;
    }

    const int fd = linkSocket(SOCK_DGRAM, 0);
    // IPPROTO_RAW: the packet carries its own IP header, and so its source.
    const int raw = linkSocket(SOCK_RAW, IPPROTO_RAW);
    if (fd < 0 || raw < 0) {
        std::perror("flood: socket");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    sockaddr_in rawTo{};
    rawTo.sin_family = AF_INET;
    rawTo.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    // The same flood every run. The clients' hardware addresses have bit 2
    // of their first byte clear, those the servers answer have it set, so
    // that no reply is for a client that asked.
    std::mt19937 random(20261220);
    std::vector<Mac> macs(addressCount), answered(addressCount);
    for (auto &mac : macs) {
        for (auto &byte : mac)
            byte = static_cast<unsigned char>(random());
        mac[0] = (mac[0] & 0xFA) | 0x02; // locally administered, unicast
    }
    for (auto &mac : answered) {
        for (auto &byte : mac)
            byte = static_cast<unsigned char>(random());
        mac[0] = (mac[0] & 0xFE) | 0x06;
    }

    long long sent[Kinds] = {};
    long long total = 0, replies = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::vector<unsigned char> datagram;
    while (total < maxDatagrams) {
        // Look at the clock every 256 datagrams, not every one.
        if ((total & 0xFF) == 0 && std::chrono::steady_clock::now() >= deadline)
            break;
        const Kind kind = Kind(random() % Kinds);
        switch (kind) {
        case Junk:
            datagram.resize(random() % 600);
            for (auto &byte : datagram)
                byte = static_cast<unsigned char>(random());
            if (!datagram.empty() && random() % 2)
                datagram[0] = 1; // gets past the op test
            break;
        case Short:
            datagram = clientMessage(1, macs[random() % macs.size()], random());
            datagram.resize(random() % (bootpLength + 4));
            break;
        case Discover:
        case Request:
            datagram =
                clientMessage(kind == Discover ? 1 : 3, macs[random() % macs.size()], random());
            break;
        case Bootp:
            // BOOTP's 300 bytes, the vendor area with the cookie or without.
            datagram = clientMessage(1, macs[random() % macs.size()], random());
            datagram.resize(bootpLength);
            if (random() % 2)
                datagram.insert(datagram.end(), {0x63, 0x82, 0x53, 0x63, 255});
            datagram.resize(300);
            break;
        case Offer:
        case Ack:
        case Nak: {
            // Each server in turn, so that every one of them is heard.
            const std::uint32_t server = servers[replies++ % servers.size()];
            const int type = kind == Offer ? 2 : kind == Ack ? 5 : 6; // its option 53
            const std::uint32_t yiaddr =
                kind == Nak ? 0 : htonl(labNetwork | 0x100 | random() % 250); // 198.18.1.x
            datagram = fromServer(server, serverReply(type, answered[random() % answered.size()],
                                                      random(), yiaddr, server));
            break;
        }
        case NotAReply:
            datagram =
                serverReply(2, answered[random() % answered.size()], random(), 0, notAServer);
            if (random() % 2)
                datagram[0] = 1; // a BOOTREQUEST
            else
                datagram.resize(random() % bootpLength);
            datagram = fromServer(notAServer, datagram);
            break;
        case Kinds:
            break;
        }
        // A full queue on the way out is the flood's own limit; go on.
        const bool toClients = kind >= Offer;
        if (sendto(toClients ? raw : fd, datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr *>(toClients ? &rawTo : &to), sizeof to) >= 0)
            ++sent[kind];
        ++total;
    }
    close(fd);
    close(raw);

    long long delivered = 0;
    for (long long n : sent)
        delivered += n;
    std::printf("sent %lld", delivered);
    for (int kind = 0; kind < Kinds; ++kind)
        std::printf(" %s %lld", kindNames[kind], sent[kind]);
    std::printf("\n");
    return 0;
}
