#ifndef SERVE_SERVE_H
#define SERVE_SERVE_H

// The engine on one link with no one at a window: the known devices offered
// their addresses as they ask, every event a line on standard output, and
// the end an exit code a script can act on.

#include "options.h"

#include "server/engine.h"

#include <QObject>
#include <QSet>

QT_BEGIN_NAMESPACE
class QTimer;
QT_END_NAMESPACE

// The exit codes.
enum ServeExit
{
    Stopped = 0,      // SIGINT or SIGTERM
    BadArguments = 2, // also no such interface or address, or a bad list
    PortNotOpened = 3,
    GaveUp = 4,    // the link was away longer than --give-up
    OutputLost = 5 // standard output could not be written: its reader went, or the disk is full
};

class Serve : public QObject
{
    Q_OBJECT

public:
    explicit Serve(const ServeOptions &options, QObject *parent = nullptr);
    // Reads the files, finds the link and opens its port: whether it
    // serves, and when not, why in `exitCode` (told on standard error).
    bool start(int &exitCode);
    // Closes the ports and ends with the code.
    void end(ServeExit code);

signals:
    void ended(int exitCode);

private:
    bool chooseLink(ServerLink &link);
    bool readFiles();
    void printEvent(const DeviceEvent &event);
    void followAway(const Problem &why);
    void tellServers();

    ServeOptions options;
    Engine server;
    QTimer *giveUpTimer = nullptr;
    QSet<quint32> serversTold; // at most serversToldKept
    static constexpr qsizetype serversToldKept = 1024;
    QString awayTold; // what was said of the link away, as last said
    bool ending = false;
    bool outputLost = false;
};

// A warning or failure on standard error, "netvane-serve: " before it.
void tell(const QString &text);

#endif // SERVE_SERVE_H
