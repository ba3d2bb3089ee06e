// libFuzzer target: arbitrary datagrams, as they would come to the TFTP
// server, through what reads them: as a request off port 69 (its name, mode
// and options, the options negotiated, the name turned into a path in the
// boot folder), and as a client's packet to a running transfer. The
// datagram is handed over in libFuzzer's own buffer, of exactly its size, so
// that AddressSanitizer sees any read past its end.

#include "server/tftp.h"

#include <QBuffer>
#include <QtGlobal>

#include <cstdint>

namespace {

void ignoreMessages(QtMsgType, const QMessageLogContext &, const QString &) {}

class NoSink : public tftp::Sink
{
public:
    void send(const char *, qsizetype) override {}
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    qInstallMessageHandler(ignoreMessages);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView datagram(reinterpret_cast<const char *>(data), qsizetype(size));
    const tftp::Incoming incoming = tftp::readRequest(datagram);
    tftp::Negotiated negotiated;
    tftp::Mode mode = tftp::Mode::Octet;
    if (incoming.kind == tftp::Incoming::Valid) {
        negotiated = tftp::negotiate(incoming.request.options, 1468, 100000);
        mode = incoming.request.mode;
        if (negotiated.blockSize < tftp::minBlockSize || negotiated.blockSize > 1468 ||
            negotiated.windowSize < 1 || negotiated.windowSize > tftp::maxWindowSize)
            __builtin_trap();
        // A path, when there is one, never leads up or out.
        if (const std::optional<QString> path = tftp::pathInFolder(incoming.request.file)) {
            if (path->isEmpty() || path->startsWith('/') || path->split('/').contains(".."))
                __builtin_trap();
        }
        tftp::shownName(incoming.request.file);
    }
    // The same bytes as what a client sends to a transfer under way.
    QByteArray file(5000, 'x');
    QBuffer buffer(&file);
    buffer.open(QIODevice::ReadOnly);
    tftp::FileSource source(&buffer, mode);
    tftp::Sender sender(negotiated, source);
    NoSink sink;
    sender.start(0, sink);
    sender.receive(datagram, 1, sink);
    sender.tick(10000, sink);
    return 0;
}
