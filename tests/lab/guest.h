#ifndef TESTS_LAB_GUEST_H
#define TESTS_LAB_GUEST_H

// Real boot firmware on a lab link: a QEMU machine (TCG) whose network card
// is a tap in a bridge with a client namespace's eth0, so that the server's
// lab0 (client 1) or lab1 (client 2) hears it as a device on that segment.
// Its serial console is QEMU's standard input and output, held by the test:
// waitFor() reads it, type() types into it, and all of it goes to a log
// file that is kept when the test fails.

#include <QByteArray>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace lab {

class Guest : public QObject
{
    Q_OBJECT

public:
    enum Firmware
    {
        Ipxe,       // a PC with no disk, booting iPXE from the e1000's option ROM
        UbootArm32, // QEMU's "virt" ARM machine with U-Boot, armv7
        UbootArm64  // the same with a Cortex-A57, armv8
    };

    // A guest with the hardware address `mac` ("52:54:00:00:00:11") on the
    // segment of client `client`; nothing runs until start().
    Guest(Firmware firmware, const QString &mac, int client = 1);
    ~Guest() override;

    // Puts the guest's tap on the segment and powers the machine on. False
    // when QEMU is missing or did not start; problem() says why.
    bool start();
    // Whether the console shows `text` (or a match of `pattern`) after what
    // the waits before found, within `timeoutMs`; the next wait reads on
    // from the end of what this one found. False, with problem() set, when
    // it did not come in time, the machine stopped, or the firmware said
    // first that it gave up (no boot file, a TFTP error, DHCP given up).
    bool waitFor(const QByteArray &text, int timeoutMs);
    bool waitFor(const QRegularExpression &pattern, int timeoutMs,
                 QRegularExpressionMatch *match = nullptr);
    // Types into the console. QEMU hands the keys on as fast as the guest
    // takes them: U-Boot at once, iPXE about 20 a second.
    bool type(const QByteArray &keys);
    // U-Boot: stops its autoboot and waits for its prompt.
    bool stopAutoboot(int timeoutMs = 20000);

    Firmware firmware() const { return kind; }
    QString mac() const { return hardwareAddress; }
    QByteArray macBytes() const;
    // Everything the console showed so far.
    const QByteArray &console() const { return text; }
    QString logPath() const { return log.fileName(); }
    // Since start().
    qint64 elapsedMs() const { return clock.elapsed(); }
    const char *problem() const { return why.constData(); }

private:
    void read();
    // Waits until `endOfWanted` finds what is wanted in what the console
    // showed since the last wait, and returns where it ends there (-1: not
    // yet).
    bool waitUntil(const std::function<qsizetype(const QByteArray &)> &endOfWanted,
                   const QByteArray &what, int timeoutMs);
    bool fail(const QByteArray &problem);

    Firmware kind;
    QString hardwareAddress;
    int client;
    QString tap;
    bool tapMade = false;
    QTemporaryDir directory;
    QFile log;
    QProcess process;
    QByteArray text;
    qsizetype readFrom = 0; // where the next wait starts looking
    QElapsedTimer clock;
    QByteArray why;
};

} // namespace lab

#endif // TESTS_LAB_GUEST_H
