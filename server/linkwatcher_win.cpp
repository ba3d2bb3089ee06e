#include "linkwatcher_win.h"
#include "linkwatcher.h"

#include "chosenlink.h"

#include <QDebug>
#include <QTimer>
#include <QtEndian>

#include <atomic>

namespace {

constexpr int lookIntervalMs = 2000;

} // namespace

bool isInterfaceLoss(MIB_NOTIFICATION_TYPE type, const MIB_IPINTERFACE_ROW *row, ULONG chosenIndex)
{
    return type == MibDeleteInstance && row && row->InterfaceIndex == chosenIndex;
}

bool isAddressLoss(MIB_NOTIFICATION_TYPE type, const MIB_UNICASTIPADDRESS_ROW *row,
                   quint32 chosenAddress)
{
    return type == MibDeleteInstance && row && row->Address.si_family == AF_INET &&
           qFromBigEndian(quint32(row->Address.Ipv4.sin_addr.s_addr)) == chosenAddress;
}

// Windows announces interfaces and unicast addresses that come, go or
// change, on a thread of its own, which hands over to the engine's thread.
// Wine 8 takes the requests but never announces anything, and an
// announcement can be missed; so while the watch runs it also looks at the
// chosen link every two seconds, one read of the adapter list (which Wine
// has right at once).
struct LinkWatcher::Watch
{
    explicit Watch(LinkWatcher *owner, const ServerLink &link)
        : owner(owner), link(link),
          chosenAddress(link.address.toIPv4Address()), seen{LinkState::Present, link.interfaceIndex}
    {}
    ~Watch()
    {
        // Returns once a callback under way is done; what it posted goes
        // with the watcher.
        if (interfaces)
            CancelMibChangeNotify2(interfaces);
        if (addresses)
            CancelMibChangeNotify2(addresses);
    }

    // One signal stands for every announcement that comes before the
    // engine's thread gets to it. The chosen address or its interface going
    // is kept until the engine asks: by the time it looks, both may be back,
    // and the socket is bound to nothing all the same.
    void announced(bool loss)
    {
        if (loss)
            lost = true;
        if (pending.exchange(true))
            return;
        QMetaObject::invokeMethod(
            owner,
            [this] {
                pending = false;
                emit owner->linksChanged();
            },
            Qt::QueuedConnection);
    }
    static void WINAPI interfaceChanged(void *context, MIB_IPINTERFACE_ROW *row,
                                        MIB_NOTIFICATION_TYPE type)
    {
        Watch *watch = static_cast<Watch *>(context);
        watch->announced(isInterfaceLoss(type, row, ULONG(watch->link.interfaceIndex)));
    }
    static void WINAPI addressChanged(void *context, MIB_UNICASTIPADDRESS_ROW *row,
                                      MIB_NOTIFICATION_TYPE type)
    {
        Watch *watch = static_cast<Watch *>(context);
        watch->announced(isAddressLoss(type, row, watch->chosenAddress));
    }

    void look()
    {
        const LinkLook now = lookAtLink(linksNow(), link);
        if (now == seen)
            return;
        seen = now;
        emit owner->linksChanged();
    }

    LinkWatcher *const owner;
    const ServerLink link;
    // Its address as the system's thread compares it, read once here.
    const quint32 chosenAddress;
    std::atomic<bool> lost{false};
    LinkLook seen;
    QTimer lookTimer;
    HANDLE interfaces = nullptr;
    HANDLE addresses = nullptr;
    std::atomic<bool> pending{false};
};

LinkWatcher::LinkWatcher(const ServerLink &link, QObject *parent)
    : QObject(parent), watch(std::make_unique<Watch>(this, link))
{}

// Without the announcements the watch still looks, so nothing keeps it from
// its work.
Problem LinkWatcher::start()
{
    const NETIO_STATUS interfaceStatus = NotifyIpInterfaceChange(
        AF_INET, &Watch::interfaceChanged, watch.get(), FALSE, &watch->interfaces);
    const NETIO_STATUS addressStatus = NotifyUnicastIpAddressChange(
        AF_INET, &Watch::addressChanged, watch.get(), FALSE, &watch->addresses);
    if (interfaceStatus != NO_ERROR)
        watch->interfaces = nullptr;
    if (addressStatus != NO_ERROR)
        watch->addresses = nullptr;
    if (interfaceStatus != NO_ERROR || addressStatus != NO_ERROR)
        qDebug() << "link announcements not had, looking only:" << interfaceStatus << addressStatus;
    watch->lookTimer.setInterval(lookIntervalMs);
    connect(&watch->lookTimer, &QTimer::timeout, this, [this] { watch->look(); });
    watch->lookTimer.start();
    return {};
}

LinkWatcher::~LinkWatcher() = default;

bool LinkWatcher::takeLoss()
{
    return watch->lost.exchange(false);
}
