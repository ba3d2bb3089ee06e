#include "guest.h"

#include "labsupport.h"

#include <QDir>
#include <QStandardPaths>
#include <QTest>

namespace lab {

namespace {

constexpr int startMs = 10000;
// The console's last lines that a failed test shows in its own output.
constexpr int linesShown = 25;

// The machine and its firmware. TCG, not KVM: under KVM this iPXE
// triple-faults and the machine resets about every 29 s. U-Boot's e1000
// driver starts the card again for each network command and loses its first
// frames, so the ARM machines have a virtio card.
QStringList machine(Guest::Firmware firmware)
{
    switch (firmware) {
    case Guest::Ipxe:
        return {"qemu-system-x86_64", "-accel", "tcg", "-boot", "n"};
    case Guest::UbootArm32:
        return {"qemu-system-arm", "-M", "virt", "-bios", "/usr/lib/u-boot/qemu_arm/u-boot.bin"};
    case Guest::UbootArm64:
        return {"qemu-system-aarch64",
                "-M",
                "virt",
                "-cpu",
                "cortex-a57",
                "-bios",
                "/usr/lib/u-boot/qemu_arm64/u-boot.bin"};
    }
    return {};
}

// What the firmware says when it has given up booting, which ends a wait at
// once: no boot file or server, a TFTP error, DHCP given up.
QList<QByteArray> givingUp(Guest::Firmware firmware)
{
    if (firmware == Guest::Ipxe)
        return {"Nothing to boot", "No more network devices", "Connection timed out"};
    return {"*** ERROR", "TFTP error", "Retry time exceeded", "Retry count exceeded"};
}

QString networkCard(Guest::Firmware firmware)
{
    return firmware == Guest::Ipxe ? "e1000" : "virtio-net-device";
}

} // namespace

Guest::Guest(Firmware firmware, const QString &mac, int client)
    : kind(firmware), hardwareAddress(mac), client(client),
      tap("tap" + QString(mac).remove(':').right(4)),
      directory(QDir::temp().filePath("netvane-guest-XXXXXX"))
{
    log.setFileName(directory.filePath("console.log"));
    connect(&process, &QProcess::readyReadStandardOutput, this, &Guest::read);
    // QEMU's own complaints (a missing firmware file, a tap it cannot open).
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Guest::~Guest()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
    read();
    log.close();
    if (QTest::currentTestFailed()) {
        directory.setAutoRemove(false);
        const QList<QByteArray> lines = text.split('\n');
        qWarning("%s's console, last lines (all of it in %s):\n%s", qPrintable(hardwareAddress),
                 qPrintable(log.fileName()),
                 lines.mid(qMax(0, int(lines.size()) - linesShown)).join('\n').constData());
    }
    if (tapMade)
        QProcess::execute("ip", {"-n", clientNamespace(client), "link", "delete", tap});
}

QByteArray Guest::macBytes() const
{
    return QByteArray::fromHex(hardwareAddress.toLatin1().replace(':', ""));
}

bool Guest::fail(const QByteArray &problem)
{
    why = hardwareAddress.toLatin1() + ": " + problem;
    return false;
}

bool Guest::start()
{
    const QStringList command = machine(kind);
    if (QStandardPaths::findExecutable(command.first()).isEmpty())
        return fail(command.first().toLatin1() + " is missing (tools/install-deps.sh test)");
    if (!directory.isValid() || !log.open(QIODevice::WriteOnly))
        return fail("cannot write the console's log in " + directory.path().toLocal8Bit());
    if (QProcess::execute(
            "sh", {NETVANE_LAB_DIR "/links.sh", "guest", QString::number(client), tap}) != 0)
        return fail("cannot put " + tap.toLatin1() + " on the client's segment");
    tapMade = true;
    // `ip netns exec` becomes QEMU, so that killing the process kills QEMU.
    process.start(
        "ip", QStringList{"netns", "exec", clientNamespace(client)} + command +
                  QStringList{"-m", "256", "-nographic", "-monitor", "none", "-serial", "stdio",
                              "-netdev", "tap,id=n0,ifname=" + tap + ",script=no,downscript=no",
                              "-device", networkCard(kind) + ",netdev=n0,mac=" + hardwareAddress});
    if (!process.waitForStarted(startMs))
        return fail("QEMU did not start: " + process.errorString().toLocal8Bit());
    clock.start();
    return true;
}

void Guest::read()
{
    const QByteArray more = process.readAllStandardOutput();
    text += more;
    if (log.isOpen()) {
        log.write(more);
        log.flush();
    }
}

bool Guest::waitFor(const QByteArray &wanted, int timeoutMs)
{
    return waitUntil(
        [&](const QByteArray &shown) {
            const qsizetype at = shown.indexOf(wanted);
            return at < 0 ? -1 : at + wanted.size();
        },
        '"' + wanted + '"', timeoutMs);
}

bool Guest::waitFor(const QRegularExpression &pattern, int timeoutMs,
                    QRegularExpressionMatch *match)
{
    // The console is ASCII, with the odd escape sequence: one character a byte.
    QRegularExpressionMatch found;
    const bool seen = waitUntil(
        [&](const QByteArray &shown) {
            found = pattern.match(QString::fromLatin1(shown));
            return found.hasMatch() ? found.capturedEnd() : -1;
        },
        "a match of " + pattern.pattern().toLatin1(), timeoutMs);
    if (seen && match)
        *match = found;
    return seen;
}

bool Guest::waitUntil(const std::function<qsizetype(const QByteArray &)> &endOfWanted,
                      const QByteArray &what, int timeoutMs)
{
    const QList<QByteArray> gaveUp = givingUp(kind);
    qsizetype end = -1;
    QByteArray failure;
    const bool settled = QTest::qWaitFor(
        [&] {
            const QByteArray shown = text.mid(readFrom);
            end = endOfWanted(shown);
            for (const QByteArray &words : gaveUp) {
                const qsizetype at = shown.indexOf(words);
                if (at >= 0 && (end < 0 || at < end)) {
                    end = -1;
                    // The whole line, once it is there.
                    const qsizetype lineEnd = shown.indexOf('\n', at);
                    failure = shown.mid(at, lineEnd < 0 ? -1 : lineEnd - at).trimmed();
                    return lineEnd >= 0;
                }
            }
            return end >= 0 || process.state() == QProcess::NotRunning;
        },
        timeoutMs);
    if (end >= 0) {
        readFrom += end;
        return true;
    }
    const QByteArray when = !failure.isEmpty() ? "it said \"" + failure + '"'
                            : !settled         ? "after " + QByteArray::number(timeoutMs) + " ms"
                                               : QByteArray("the machine stopped");
    return fail("waited for " + what + " on the console: " + when);
}

bool Guest::type(const QByteArray &keys)
{
    if (process.state() != QProcess::Running)
        return fail("the machine is not running to type \"" + keys + "\" into");
    return process.write(keys) == keys.size() || fail("cannot type into the console");
}

bool Guest::stopAutoboot(int timeoutMs)
{
    return waitFor("Hit any key to stop autoboot", timeoutMs) && type(" ") &&
           waitFor("=> ", timeoutMs);
}

} // namespace lab
