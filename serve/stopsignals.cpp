#include "stopsignals.h"

#include <atomic>

#ifdef Q_OS_WIN
#include <QMetaObject>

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

// The one object the handler tells; there is one per program.
std::atomic<StopSignals *> told{nullptr};

#ifdef Q_OS_WIN
// Runs on a thread of its own that the system starts for it.
BOOL WINAPI onConsoleEvent(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
        if (StopSignals *target = told.load())
            QMetaObject::invokeMethod(target, &StopSignals::stopAsked, Qt::QueuedConnection);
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
    told = nullptr;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(onConsoleEvent, FALSE);
#else
    if (signalSocket[0] >= 0) {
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
    told = this;
#ifdef Q_OS_WIN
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
    for (const int signal : {SIGINT, SIGTERM}) {
        if (sigaction(signal, &action, nullptr) != 0) {
            problem = QString("sigaction: %1").arg(strerror(errno));
            return false;
        }
    }
    return true;
#endif
}
