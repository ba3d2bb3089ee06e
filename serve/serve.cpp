#include "serve.h"

#include "eventline.h"

#include "server/knowndevicestore.h"

#include <QDir>
#include <QFileInfo>
#include <QNetworkInterface>
#include <QStringList>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>

#ifdef Q_OS_WIN
#include <io.h>
#include <windows.h>
#endif

namespace {

// One line, written at once: a script that reads it sees each as it comes.
// A file or a pipe gets UTF-8. A Windows console shows bytes in its own code
// page, in which a Chinese adapter's or device's name in UTF-8 is garbage:
// it is given the text itself. Whether the line went out.
bool writeLine(FILE *stream, const QByteArray &line)
{
#ifdef Q_OS_WIN
    const auto console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
    DWORD mode = 0;
    if (console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
        std::fflush(stream);
        const QString text = QString::fromUtf8(line) + QStringLiteral("\r\n");
        DWORD written = 0;
        return WriteConsoleW(console, reinterpret_cast<const wchar_t *>(text.utf16()),
                             DWORD(text.size()), &written, nullptr);
    }
#endif
    const bool written =
        std::fwrite(line.constData(), 1, size_t(line.size()), stream) == size_t(line.size()) &&
        std::fputc('\n', stream) != EOF;
    return std::fflush(stream) == 0 && written;
}

// A problem as the window gives it: its few words, then the system's.
QString inFull(const Problem &problem)
{
    if (problem.detail.isEmpty() || problem.detail == problem.message)
        return problem.message;
    if (problem.message.isEmpty())
        return problem.detail;
    return problem.message + " (" + QString(problem.detail).replace('\n', "; ") + ')';
}

QString namesOf(const QList<QNetworkInterface> &interfaces)
{
    QStringList names;
    for (const QNetworkInterface &each : interfaces)
        names.append(each.humanReadableName());
    return names.join(", ");
}

} // namespace

void tell(const QString &text)
{
    writeLine(stderr, ("netvane-serve: " + text).toUtf8());
}

Serve::Serve(const ServeOptions &chosen, QObject *parent) : QObject(parent), options(chosen)
{
    giveUpTimer = new QTimer(this);
    giveUpTimer->setSingleShot(true);
    // A coarse timer may end the wait up to a twentieth early.
    giveUpTimer->setTimerType(Qt::PreciseTimer);
    connect(giveUpTimer, &QTimer::timeout, this, [this] {
        tell(QString("%1 was away for %2 s: giving up")
                 .arg(options.interfaceName)
                 .arg(options.giveUpSeconds));
        end(GaveUp);
    });
    connect(&server, &Engine::eventRecorded, this, &Serve::printEvent);
    connect(&server, &Engine::awayChanged, this, &Serve::followAway);
    connect(&server, &Engine::serversHeard, this, &Serve::tellServers);
    // Told when port 69 cannot be had, and when it is had again.
    connect(&server, &Engine::bootServed, this, [this](const Problem &why) {
        if (why)
            tell("boot files not served: " + inFull(why));
        else if (!server.bootSettings().folder.isEmpty())
            tell("boot files served again");
    });
}

bool Serve::start(int &exitCode)
{
    exitCode = BadArguments;
    ServerLink link;
    if (!chooseLink(link) || !readFiles())
        return false;
    if (const Problem problem = server.listen(link)) {
        tell(inFull(problem));
        exitCode = PortNotOpened;
        return false;
    }
    const QString folder = server.bootSettings().folder;
    tell(QString("serving %1 on %2, known devices: %3%4")
             .arg(link.address.toString(), link.interfaceName)
             .arg(server.knownDevices().devices().size())
             .arg(folder.isEmpty() ? QString()
                                   : ", boot files from " + QDir::toNativeSeparators(folder)));
    return true;
}

bool Serve::readFiles()
{
    KnownDeviceStore store;
    const QString path = options.devicesFile.isEmpty() ? store.listPath() : options.devicesFile;
    if (!options.devicesFile.isEmpty() && !QFileInfo(path).isFile()) {
        tell(QString("no known devices' list %1").arg(QDir::toNativeSeparators(path)));
        return false;
    }
    const KnownDeviceStore::Loaded loaded = KnownDeviceStore::read(path);
    if (loaded.problem) {
        tell(inFull(loaded.problem));
        return false;
    }
    if (!QFileInfo::exists(path))
        tell(QString("no known devices' list %1: no device is known, and none is answered")
                 .arg(QDir::toNativeSeparators(path)));
    server.setKnownDevices(loaded.devices);
    KnownDeviceOptions known;
    known.offerAtOnce = true;
    known.onlyKnown = options.onlyKnown;
    // The list is the script's; nothing is written to it.
    known.rememberAcknowledged = false;
    server.setKnownOptions(known);
    server.setMakesRoom(true);

    // The settings' boot files and server addresses; a value that cannot be
    // read keeps its default, as in the window.
    Problem settingsProblem;
    BootSettings boot = store.loadBoot(&settingsProblem);
    if (settingsProblem)
        tell(inFull(settingsProblem));
    if (!options.bootFolder.isEmpty()) {
        if (!QFileInfo(options.bootFolder).isDir()) {
            tell(QString("--boot-folder %1 is not a folder")
                     .arg(QDir::toNativeSeparators(options.bootFolder)));
            return false;
        }
        boot.folder = QFileInfo(options.bootFolder).absoluteFilePath();
    }
    server.setBootSettings(boot);
    return true;
}

bool Serve::chooseLink(ServerLink &link)
{
    const QNetworkInterface chosen = interfaceNamed(options.interfaceName);
    if (!chosen.isValid()) {
        tell(QString("there is no interface %1 (there are: %2)")
                 .arg(options.interfaceName, namesOf(QNetworkInterface::allInterfaces())));
        return false;
    }
    QStringList addresses;
    for (const QNetworkAddressEntry &entry : chosen.addressEntries()) {
        const QHostAddress ip = entry.ip();
        if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
            continue;
        addresses.append(ip.toString());
        if (link.address.isNull() && (options.address.isNull() || options.address == ip))
            link = {ip, chosen.humanReadableName(), chosen.index()};
    }
    if (!link.address.isNull())
        return true;
    if (addresses.isEmpty())
        tell(QString("%1 has no IPv4 address to serve on").arg(options.interfaceName));
    else
        tell(QString("%1 is not an address of %2 (it has: %3)")
                 .arg(options.address.toString(), options.interfaceName, addresses.join(", ")));
    return false;
}

void Serve::end(ServeExit code)
{
    // Stopping tells of the transfers it stops, and a line that cannot be
    // written ends it too.
    if (ending)
        return;
    ending = true;
    giveUpTimer->stop();
    server.stop();
    emit ended(code);
}

void Serve::printEvent(const DeviceEvent &event)
{
    if (outputLost)
        return;
    if (writeLine(stdout, options.json ? eventJson(event) : eventText(event)))
        return;
    const int error = errno;
    // No one would hear of what it does from here on. The engine is in the
    // middle of its work on a datagram: it stops once that is done.
    outputLost = true;
    tell(QString("standard output cannot be written (%1): stopping")
             .arg(QString::fromLocal8Bit(std::strerror(error))));
    QMetaObject::invokeMethod(
        this, [this] { end(OutputLost); }, Qt::QueuedConnection);
}

void Serve::followAway(const Problem &why)
{
    const QString said = inFull(why);
    if (said == awayTold)
        return;
    awayTold = said;
    if (!why) {
        tell(QString("%1 is served again").arg(options.interfaceName));
        giveUpTimer->stop();
        return;
    }
    tell(said);
    if (options.giveUpSeconds >= 0 && !giveUpTimer->isActive())
        giveUpTimer->start(options.giveUpSeconds * 1000);
}

void Serve::tellServers()
{
    // Each server once: the engine tells again whenever one speaks.
    for (const OtherServers::Server &other : server.otherServers()) {
        if (serversTold.contains(other.source.toIPv4Address()) ||
            serversTold.size() >= serversToldKept)
            continue;
        serversTold.insert(other.source.toIPv4Address());
        tell(QString("another DHCP server answers on %1: %2")
                 .arg(options.interfaceName, other.source.toString()));
    }
}
