#ifndef SERVE_OPTIONS_H
#define SERVE_OPTIONS_H

// netvane-serve's command line, read into what it asks for, or why it cannot be.

#include <QHostAddress>
#include <QString>
#include <QStringList>

struct ServeOptions
{
    QString interfaceName;
    QHostAddress address; // null: the interface's first
    QString devicesFile;  // empty: the window's own list
    bool onlyKnown = false;
    QString bootFolder; // empty: the settings' own
    bool json = false;
    int giveUpSeconds = -1; // -1: wait for the interface as long as it takes
};

struct ServeCommand
{
    enum Kind
    {
        Serve,
        Help,
        Version,
        Bad // error says why
    } kind = Bad;
    ServeOptions options;
    QString error;
};

// The longest --give-up a timer can wait for.
constexpr int maxGiveUpSeconds = 2147483;

// Reads the arguments, the program's name first, as main has them.
ServeCommand readServeArguments(const QStringList &arguments);

// What --help prints.
QString serveHelp();

#endif // SERVE_OPTIONS_H
