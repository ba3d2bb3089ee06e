#ifndef SERVE_STOPSIGNALS_H
#define SERVE_STOPSIGNALS_H

#include <QObject>

// SIGINT and SIGTERM (on Windows Ctrl+C, Ctrl+Break and the console
// closing) as a signal of the event loop, so that the program ends as it
// would on its own: the ports closed, the transfers stopped.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(QObject *parent = nullptr);
    ~StopSignals() override;
    // Whether they are caught; when not, the system's words in `problem`.
    bool start(QString &problem);

signals:
    void stopAsked();
};

#endif // SERVE_STOPSIGNALS_H
