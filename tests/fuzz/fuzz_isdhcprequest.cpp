// libFuzzer target: arbitrary datagrams, as they would come off port 67,
// through the test that tells a DHCPDISCOVER or DHCPREQUEST from anything else.
// The datagram is handed over in libFuzzer's own buffer, of exactly its size,
// so that AddressSanitizer sees any read past its end.

#include "dhcp/dhcpmessage.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>

namespace {
void ignoreMessages(QtMsgType, const QMessageLogContext &, const QString &) {}
} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // The cookie line would be written for most inputs; it is not what is tested here.
    qInstallMessageHandler(ignoreMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray datagram =
        QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int type :
         {dhcp::dhcpDiscover, dhcp::dhcpRequest, dhcp::dhcpOffer, dhcp::dhcpAck, 0, 255, 256, -1}) {
        if (!dhcp::isMessageOfType(datagram, type))
            continue;
        // A match needs the cookie, a type that fits in a byte, and room for
        // option 53's code, length and value after the cookie, or for an
        // option 52 there that lends the file or sname field to options,
        // where the value then is.
        const auto holds = [&](size_t from, size_t length, int byte) {
            return std::memchr(data + from, byte, length) != nullptr;
        };
        const size_t options = dhcp::optionsOffset;
        const bool plausible =
            size >= options + 3 && type >= 0 && type <= 255 &&
            std::memcmp(data + dhcp::cookieOffset, dhcp::magicCookie, dhcp::cookieLength) == 0 &&
            (holds(options + 2, size - options - 2, type) ||
             (holds(options, size - options, dhcp::optionOverload) &&
              holds(dhcp::snameOffset, dhcp::snameLength + dhcp::fileLength, type)));
        if (!plausible)
            __builtin_trap();
    }
    return 0;
}
