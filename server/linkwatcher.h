#ifndef SERVER_LINKWATCHER_H
#define SERVER_LINKWATCHER_H

// How the engine hears that the link it serves went away or came back. How
// the system tells differs; the build picks one file: linkwatcher_linux.cpp
// or linkwatcher_win.cpp.

#include "problem.h"
#include "serversocket.h"

#include <QObject>

#include <memory>

// Tells, with linksChanged(), that an interface or an address of this
// machine came, went or changed, as far as the system announces it; where
// announcements may be missed, also when a look at the chosen link finds it
// changed. It runs from its start to its end, which the engine ties to
// listening.
class LinkWatcher : public QObject
{
    Q_OBJECT

public:
    LinkWatcher(const ServerLink &link, QObject *parent = nullptr);
    ~LinkWatcher() override;

    // Nothing, or why the links cannot be watched: then an adapter that is
    // unplugged is not followed.
    Problem start();

    // Whether the system said, since the last call, that the chosen
    // address or its interface went away, even if it is back by now.
    bool takeLoss();

signals:
    void linksChanged();

private:
    struct Watch; // the platform's own
    std::unique_ptr<Watch> watch;
};

#endif // SERVER_LINKWATCHER_H
