// A flood of datagrams to port 67, as fast as one sender can push them, from
// eth0 of a lab client namespace: junk of any length, datagrams too short to
// be DHCP, DISCOVERs from a set of random hardware addresses, and REQUESTs
// from the same addresses. Bounded in time and in count; it stops by itself.
//
//   flood SECONDS MAX_DATAGRAMS HARDWARE_ADDRESSES
//
// Prints "sent N" and the count of each kind when it stops.

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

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
constexpr std::size_t bootpLength = 236;
constexpr unsigned char cookie[] = {0x63, 0x82, 0x53, 0x63};

enum Kind
{
    Junk,
    Short,
    Discover,
    Request,
    Kinds
};
const char *const kindNames[Kinds] = {"junk", "short", "discover", "request"};

std::vector<unsigned char> clientMessage(int type, const std::array<unsigned char, 6> &mac,
                                         std::uint32_t xid)
{
    std::vector<unsigned char> message(bootpLength, 0);
    message[0] = 1; // op BOOTREQUEST
    message[1] = 1; // htype Ethernet
    message[2] = 6; // hlen
    std::memcpy(&message[4], &xid, sizeof xid);
    std::memcpy(&message[28], mac.data(), mac.size());
    message.insert(message.end(), std::begin(cookie), std::end(cookie));
    message.insert(message.end(), {53, 1, static_cast<unsigned char>(type), 255});
    return message;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s SECONDS MAX_DATAGRAMS HARDWARE_ADDRESSES\n", argv[0]);
        return 2;
    }
    const double seconds = std::atof(argv[1]);
    const long long maxDatagrams = std::atoll(argv[2]);
    const int addressCount = std::atoi(argv[3]);
    if (seconds <= 0 || seconds > 120 || maxDatagrams <= 0 || addressCount <= 0) {
        std::fprintf(stderr, "flood: bounds out of range\n");
        return 2;
    }

    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    const char link[] = "eth0";
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link, sizeof link) != 0) {
        std::perror("flood: socket");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    // The same flood every run.
    std::mt19937 random(20261220);
    std::vector<std::array<unsigned char, 6>> macs(addressCount);
    for (auto &mac : macs) {
        for (auto &byte : mac)
            byte = static_cast<unsigned char>(random());
        mac[0] = (mac[0] & 0xFE) | 0x02; // locally administered, unicast
    }

    long long sent[Kinds] = {};
    long long total = 0;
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
        case Kinds:
            break;
        }
        // A full queue on the way out is the flood's own limit; go on.
        if (sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr *>(&to),
                   sizeof to) >= 0)
            ++sent[kind];
        ++total;
    }
    close(fd);

    long long delivered = 0;
    for (long long n : sent)
        delivered += n;
    std::printf("sent %lld", delivered);
    for (int kind = 0; kind < Kinds; ++kind)
        std::printf(" %s %lld", kindNames[kind], sent[kind]);
    std::printf("\n");
    return 0;
}
