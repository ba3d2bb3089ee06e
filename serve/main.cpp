/*
 * Reads the command line, answers help, version and bad arguments at once, and otherwise runs the
 * server inside Qt's event loop until it reports an exit code. That code becomes the process's
 * own.
 */
#include "options.h"
#include "serve.h"
#include "stopsignals.h"

#include "app/language.h"

#include <QCoreApplication>
#include <QLoggingCategory>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // The window's name: its folder holds the list and the settings read here.
    QCoreApplication::setApplicationName("netvane");
    QCoreApplication::setApplicationVersion(NETVANE_VERSION);
    // The engine's debug lines are for the window's developers; the
    // environment can still ask for them (QT_LOGGING_RULES=default.debug=true).
    QLoggingCategory::setFilterRules("default.debug=false");
    qSetMessagePattern("netvane-serve: %{message}");
    installTranslations(app, "en");

    const ServeCommand command = readServeArguments(QCoreApplication::arguments());
    switch (command.kind) {
    case ServeCommand::Help:
        std::fputs(serveHelp().toUtf8().constData(), stdout);
        return 0;
    case ServeCommand::Version:
        std::printf("netvane-serve %s\n", NETVANE_VERSION);
        return 0;
    case ServeCommand::Bad:
        tell(command.error);
        tell("Try 'netvane-serve --help' for more information.");
        return BadArguments;
    case ServeCommand::Serve:
        break;
    }

    // Declared before the server so that it is destroyed after it: on Windows its destructor
    // releases the console handler, which holds the process open until the ports are closed.
    StopSignals stopSignals;
    QString problem;
    if (!stopSignals.start(problem))
        tell("SIGINT and SIGTERM will not close the ports first: " + problem);
    Serve serve(command.options);
    int exitCode = 0;
    if (!serve.start(exitCode))
        return exitCode;
    QObject::connect(&stopSignals, &StopSignals::stopAsked, &serve,
                     [&serve] { serve.end(Stopped); });
    // Queued, so that the exit is handled by the running event loop after end() has returned.
    QObject::connect(&serve, &Serve::ended, &app, &QCoreApplication::exit, Qt::QueuedConnection);
    return app.exec();
}
