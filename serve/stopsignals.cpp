#include "stopsignals.h"

#ifdef Q_OS_WIN
#include <QWinEventNotifier>

#include <windows.h>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef Q_OS_WIN
// Set by the handler for the event loop, which waits on it; and set once
// the program has stopped, for a handler that must wait for that. Neither
// is ever closed: a handler may still run as the program ends.
HANDLE stopEvent = nullptr;
HANDLE stoppedEvent = nullptr;

// Runs on a thread of its own that the system starts for it, and touches no
// Qt object.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
        SetEvent(stopEvent);
        return TRUE;
    case CTRL_CLOSE_EVENT:
        // The system ends the process as soon as this returns, and in 5 s
        // at the latest: the ports are closed and the transfers told first.
        SetEvent(stopEvent);
        WaitForSingleObject(stoppedEvent, 4000);
        return TRUE;
    default:
        return FALSE;
    }
}
#else
// The handler's end of a socket pair, whose other end the event loop
// watches: write() is one of the few calls a handler may make.
int signalSocket[2] = {-1, -1};

void onSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    // A full socket has a byte waiting already.
    [[maybe_unused]] const ssize_t written = write(signalSocket[0], &byte, 1);
    errno = saved;
}
#endif

} // namespace

StopSignals::StopSignals(QObject *parent) : QObject(parent) {}

StopSignals::~StopSignals()
{
#ifdef Q_OS_WIN
    if (stoppedEvent) {
        SetConsoleCtrlHandler(onConsoleEvent, FALSE);
        SetEvent(stoppedEvent);
    }
#else
    if (signalSocket[0] >= 0) {
        std::signal(SIGPIPE, SIG_DFL);
        std::signal(SIGINT, SIG_DFL);
        std::signal(SIGTERM, SIG_DFL);
        close(signalSocket[0]);
        close(signalSocket[1]);
        signalSocket[0] = signalSocket[1] = -1;
    }
#endif
}

bool StopSignals::start(QString &problem)
{
#ifdef Q_OS_WIN
    stopEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    stoppedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!stopEvent || !stoppedEvent) {
        problem = QString("CreateEvent failed with error %1").arg(GetLastError());
        return false;
    }
    auto *notifier = new QWinEventNotifier(stopEvent, this);
    connect(notifier, &QWinEventNotifier::activated, this, &StopSignals::stopAsked);
    if (!SetConsoleCtrlHandler(onConsoleEvent, TRUE)) {
        problem = QString("SetConsoleCtrlHandler failed with error %1").arg(GetLastError());
        return false;
    }
    return true;
#else
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, signalSocket) != 0) {
        problem = QString("socketpair: %1").arg(strerror(errno));
        return false;
    }
    auto *notifier = new QSocketNotifier(signalSocket[1], QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        while (read(signalSocket[1], bytes, sizeof bytes) > 0) {
        }
        emit stopAsked();
    });
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // A reader of standard output that went away is told by a failed
    // write, which stops the program as a signal would, not by SIGPIPE,
    // which would end it where it stands.
    std::signal(SIGPIPE, SIG_IGN);
    for (const int signal : {SIGINT, SIGTERM}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            problem = QString("sigaction: %1").arg(strerror(errno));
            return false;
        }
    }
    return true;
#endif
}
