#include "linkwatcher.h"

#include "sendonlink_linux.h"

#include <QSocketNotifier>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace {

// One read of the watch: many announcements, never part of one.
constexpr size_t netlinkBufferSize = 8192;

} // namespace

// The kernel announces links and IPv4 addresses that come and go on a
// netlink route socket. A USB adapter plugged back comes as a new interface
// under its old name, and a socket tied to the old one hears nothing more;
// network managers remove the addresses when the cable is pulled. Every
// change is announced, so the chosen link needs no looking at.
struct LinkWatcher::Watch
{
    ~Watch()
    {
        delete notifier;
        if (descriptor >= 0)
            ::close(descriptor);
    }
    int descriptor = -1;
    QSocketNotifier *notifier = nullptr;
};

LinkWatcher::LinkWatcher(const ServerLink &link, QObject *parent)
    : QObject(parent), watch(std::make_unique<Watch>())
{
    Q_UNUSED(link)
}

Problem LinkWatcher::start()
{
    int &descriptor = watch->descriptor;
    descriptor = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    sockaddr_nl groups = {};
    groups.nl_family = AF_NETLINK;
    groups.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR;
    if (descriptor >= 0 &&
        ::bind(descriptor, reinterpret_cast<const sockaddr *>(&groups), sizeof groups) != 0) {
        const int error = errno;
        ::close(descriptor);
        descriptor = -1;
        errno = error;
    }
    if (descriptor < 0)
        return systemFailure(systemText(errno));
    watch->notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
    connect(watch->notifier, &QSocketNotifier::activated, this, [this, descriptor] {
        // What changed is asked again from the system; one signal stands for
        // every announcement waiting, also when some were lost (ENOBUFS).
        char buffer[netlinkBufferSize];
        // errno tells only of a failed call: an empty read ends the loop too.
        for (;;) {
            const ssize_t received = ::recv(descriptor, buffer, sizeof buffer, 0);
            if (received <= 0 && !(received < 0 && errno == ENOBUFS))
                break;
        }
        emit linksChanged();
    });
    return {};
}

LinkWatcher::~LinkWatcher() = default;

// An interface that went and came back is a new one, which a look tells.
bool LinkWatcher::takeLoss()
{
    return false;
}
