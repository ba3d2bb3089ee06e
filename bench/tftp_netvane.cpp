// NetVane's TFTP server and nothing else, for the benchmark to fetch from as
// it fetches from Debian's servers: a process of its own, started on the
// servers' CPU as they are, serving FOLDER on the link until it is ended.
//
//   tftp_netvane INTERFACE ADDRESS FOLDER

#include "server/tftpserver.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QNetworkInterface>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // Only what went wrong, as the other servers are run.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
        if (type != QtDebugMsg)
            std::fprintf(stderr, "%s\n", qPrintable(text));
    });
    if (argc != 4) {
        std::fprintf(stderr, "usage: tftp_netvane INTERFACE ADDRESS FOLDER\n");
        return 2;
    }
    const QString name = QString::fromLocal8Bit(argv[1]);
    const ServerLink link{QHostAddress(QString::fromLocal8Bit(argv[2])), name,
                          QNetworkInterface::interfaceIndexFromName(name)};
    TftpServer server;
    const Problem problem = server.listen(link, QString::fromLocal8Bit(argv[3]));
    if (problem) {
        std::fprintf(stderr, "tftp_netvane: %s %s\n", qPrintable(problem.message),
                     qPrintable(problem.detail));
        return 1;
    }
    return app.exec();
}
