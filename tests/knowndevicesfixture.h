#ifndef TESTS_KNOWNDEVICESFIXTURE_H
#define TESTS_KNOWNDEVICESFIXTURE_H

// What the tests of the known devices share: devices made and told in a
// line, the sanitizers' slowdown for the timed tests, and a full disk.

#include "server/knowndevices.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/resource.h>
#endif

// The sanitizers' builds run several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int slowdown = 5;
#else
constexpr int slowdown = 1;
#endif

inline KnownDevice device(const char *mac, const char *ip, const QString &name = {},
                          const char *netmask = "255.255.255.0")
{
    return {QByteArray::fromHex(QByteArray(mac).replace(':', "")), QHostAddress(ip),
            QHostAddress(netmask), name};
}

// A device as one line of text, "MAC IP NETMASK NAME", for short tables.
inline QString described(const KnownDevice &device)
{
    return QString(device.chaddr.toHex(':').toUpper()) + ' ' + device.ip.toString() + ' ' +
           device.netmask.toString() + ' ' + device.name +
           (device.bootFile.isEmpty() ? QString() : " boot:" + device.bootFile);
}

inline QStringList described(const QList<KnownDevice> &devices)
{
    QStringList lines;
    for (const KnownDevice &each : devices)
        lines.append(described(each));
    return lines;
}

inline QStringList described(const QList<knownDevices::BadLine> &bad)
{
    QStringList lines;
    for (const knownDevices::BadLine &line : bad)
        lines.append(QString::number(line.line) + ": " + line.why);
    return lines;
}

#ifdef Q_OS_UNIX
// While it lives, a write past `limit` bytes of a file fails as on a full
// disk; unlike a read-only folder, that holds for root too.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limit)
    {
        if (getrlimit(RLIMIT_FSIZE, &before) != 0)
            return;
        // The signal would end the test instead of failing the write.
        handlerBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit cut = before;
        cut.rlim_cur = limit;
        set = setrlimit(RLIMIT_FSIZE, &cut) == 0;
    }
    ~FileSizeLimit()
    {
        if (set)
            setrlimit(RLIMIT_FSIZE, &before);
        if (handlerBefore != SIG_ERR)
            std::signal(SIGXFSZ, handlerBefore);
    }
    FileSizeLimit(const FileSizeLimit &) = delete;
    FileSizeLimit &operator=(const FileSizeLimit &) = delete;
    bool isSet() const { return set; }

private:
    rlimit before{};
    void (*handlerBefore)(int) = SIG_ERR;
    bool set = false;
};
#endif

#endif // TESTS_KNOWNDEVICESFIXTURE_H
