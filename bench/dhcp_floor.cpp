// The floor for the benchmark: the least a DHCP server can do. Receives on
// port 67 of one interface and broadcasts a 274-byte reply to port 68 for
// each datagram, with the request's xid and hardware address copied in so
// that the client can match it; nothing else. Stops after SECONDS.
//
//   dhcp_floor INTERFACE SECONDS

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {
constexpr int serverPort = 67;
constexpr int clientPort = 68;
constexpr std::size_t replyLength = 274;
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s INTERFACE SECONDS\n", argv[0]);
        return 2;
    }
    const char *link = argv[1];
    const int seconds = std::atoi(argv[2]);
    if (seconds <= 0 || seconds > 3600) {
        std::fprintf(stderr, "dhcp_floor: SECONDS out of range\n");
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    const int on = 1;
    const timeval tick{1, 0}; // wake up now and then to look at the clock
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(serverPort);
    if (fd < 0 || setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, link, socklen_t(std::strlen(link))) != 0 ||
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tick, sizeof tick) != 0 ||
        bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        std::perror("dhcp_floor");
        return 1;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(clientPort);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);

    // A DHCPACK: op, htype, hlen; the cookie; message type 5; END.
    unsigned char reply[replyLength] = {2, 1, 6};
    const unsigned char options[] = {0x63, 0x82, 0x53, 0x63, 53, 1, 5, 255};
    std::memcpy(reply + 236, options, sizeof options);

    unsigned char request[1500];
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const ssize_t length = recv(fd, request, sizeof request, 0);
        if (length < 34)
            continue;
        std::memcpy(reply + 4, request + 4, 4);   // xid
        std::memcpy(reply + 28, request + 28, 6); // chaddr
        sendto(fd, reply, sizeof reply, 0, reinterpret_cast<sockaddr *>(&to), sizeof to);
    }
    close(fd);
    return 0;
}
