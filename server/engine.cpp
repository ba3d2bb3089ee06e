#include "engine.h"

#include "chosenlink.h"
#include "decisions.h"
#include "linkwatcher.h"
#include "neighbours.h"
#include "tftpserver.h"

#include "dhcp/dhcpmessage.h"

#include <QDebug>
#include <QNetworkInterface>
#include <QTimer>
#include <QUdpSocket>

#include <algorithm>

namespace {

// How often the neighbour table is looked at while an address is checked.
constexpr int checkIntervalMs = 50;
// How soon a port that another program held is tried again.
constexpr int rebindIntervalMs = 1000;

// The interface of that name as the engine looks at it.
LinkLook lookAt(const QNetworkInterface &chosen, const ServerLink &link)
{
    QList<LinkEntry> links;
    if (chosen.isValid())
        links.append(linkEntryOf(chosen));
    return lookAtLink(links, link);
}

// What keeps the port from being bound on a link, in a few words.
QString inWords(LinkState state)
{
    return state == LinkState::Gone ? Words::tr("网卡已断开") : Words::tr("网卡已无此地址");
}

// While listening: what keeps the link from being served, and of what it
// is said.
QString awayText(LinkState state, const ServerLink &link)
{
    switch (state) {
    case LinkState::Gone:
        return Words::tr("网卡已断开：%1").arg(link.interfaceName);
    case LinkState::WithoutAddress:
        return Words::tr("网卡已无此地址：%1").arg(link.address.toString());
    case LinkState::Down:
        return Words::tr("网卡已停用：%1").arg(link.interfaceName);
    case LinkState::NoCarrier:
        return Words::tr("网卡未连接：%1").arg(link.interfaceName);
    default:
        return {};
    }
}

// Why the port cannot be had: "无法打开端口67：" and the cause in a few words.
Problem cannotOpen(const QString &reason, const QString &detail)
{
    return {Words::tr("无法打开端口67：%1").arg(reason), detail};
}

} // namespace

Engine::Engine(QObject *parent) : QObject(parent)
{
    clock.start();
    socket = new QUdpSocket(this);
    connect(socket, &QIODevice::readyRead, this, &Engine::readClients);
    checkTimer = new QTimer(this);
    checkTimer->setInterval(checkIntervalMs);
    connect(checkTimer, &QTimer::timeout, this, &Engine::lookAtChecks);
    rebindTimer = new QTimer(this);
    rebindTimer->setInterval(rebindIntervalMs);
    rebindTimer->setSingleShot(true);
    connect(rebindTimer, &QTimer::timeout, this, &Engine::followLink);
    others = new OtherServers(this);
    connect(others, &OtherServers::heardChanged, this, &Engine::serversHeard);
    connect(others, &OtherServers::replyHeard, this, &Engine::noteOtherServer);
    tftp = new TftpServer(this);
    connect(tftp, &TftpServer::transferChanged, this, &Engine::followTransfer);
    bootRetryTimer = new QTimer(this);
    bootRetryTimer->setInterval(rebindIntervalMs);
    bootRetryTimer->setSingleShot(true);
    connect(bootRetryTimer, &QTimer::timeout, this, &Engine::serveBoot);
}

Engine::~Engine() = default;

QList<ServerLink> Engine::scan()
{
    QList<ServerLink> found;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    // ("interface" is a macro in some Windows headers, hence the longer name.)
    for (const QNetworkInterface &networkInterface : interfaces) {
        // Only IsUp is tested: loopback and links without carrier pass here.
        if (!networkInterface.isValid() ||
            !networkInterface.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        const QString name = networkInterface.humanReadableName();
        qDebug() << "Interface:" << name;
        qDebug() << "Mac Address:" << networkInterface.hardwareAddress();
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback())
                continue;
            qDebug() << "  IP Address:" << ip.toString();
            qDebug() << "  Netmask:" << entry.netmask().toString();
            qDebug() << "  Broadcast:" << entry.broadcast().toString();
            found.append({ip, name, networkInterface.index()});
        }
    }
    return found;
}

Problem Engine::listen(const ServerLink &link)
{
    // The link may have changed since the scan.
    listeningOn = link;
    if (const Problem problem = bindToLink()) {
        qDebug() << "bind failed:" << problem.detail;
        return problem;
    }
    emit listening();
    others->start(socket, QNetworkInterface::interfaceFromIndex(listeningOn.interfaceIndex),
                  listeningOn);
    serveBoot();

    // Whatever changed between the look-up and the watch is seen at once.
    away = {};
    linkWatcher = new LinkWatcher(listeningOn, this);
    connect(linkWatcher, &LinkWatcher::linksChanged, this, &Engine::followLink);
    if (const Problem problem = linkWatcher->start())
        qWarning() << "cannot watch the links, so an adapter that is unplugged will not be "
                      "followed:"
                   << problem.detail;
    followLink();
    return {};
}

void Engine::stop()
{
    away = {};
    rows.clear();
    turnedAwayOnce.clear();
    rowlessEvents.clear();
    fullTold = false;
    qDebug() << "clear deviceitem size :" << qint64(rows.size());
    emit devicesCleared();
    delete linkWatcher;
    linkWatcher = nullptr;
    rebindTimer->stop();
    checkTimer->stop();
    others->stop();
    socket->abort();
    serveBoot();
}

void Engine::setAddresses(const QList<Typed> &typed)
{
    for (int i = 0; i < rows.size() && i < typed.size(); ++i)
        pressRow(i, typed.at(i), false);
}

void Engine::offerAgain(int row, const Typed &typed)
{
    if (row >= 0 && row < rows.size())
        pressRow(row, typed, true);
}

void Engine::pressRow(int row, const Typed &typed, bool again)
{
    const decide::Press press = decide::press(rows.at(row), typed.ip, typed.netmask, again);
    setRow(row, press.device);
    if (!press.setting)
        return;
    // One address for one device: the rows above were set first.
    if (const std::optional<KnownDevice> holder = holderOf(press.setting->ip, row)) {
        setRow(row, decide::heldElsewhere(rows.at(row), press.setting->ip, holder->chaddr,
                                          holder->name));
        return;
    }
    checkOrOffer(row, *press.setting);
}

void Engine::forget(int row)
{
    if (row < 0 || row >= rows.size())
        return;
    // Room again for a device the full table turned away: the operator
    // sees it asking anew.
    turnedAwayOnce.clear();
    removeRow(row);
}

void Engine::removeRow(int row)
{
    const QByteArray chaddr = rows.at(row).record.chaddr;
    qDebug() << "forget:" << dhcp::hardwareAddressText(chaddr);
    rows.removeAt(row);
    fullTold = false;
    emit deviceForgotten(row);
    if (!checkingAddresses() && !watchingForUse())
        checkTimer->stop();
}

void Engine::setKnownDevices(const QList<KnownDevice> &devices)
{
    known = KnownDeviceList(devices);
    knownChanged(false);
}

void Engine::putKnownDevice(const KnownDevice &device)
{
    known.put(device);
    knownChanged(false);
}

void Engine::removeKnownDevice(const QByteArray &chaddr)
{
    if (known.remove(chaddr))
        knownChanged(false);
}

void Engine::setBootSettings(const BootSettings &chosen)
{
    const bool otherFolder = chosen.folder != boot.folder;
    boot = chosen;
    // The transfers under way go on from the folder they began in.
    if (!otherFolder)
        return;
    if (tftp->isListening() && !boot.folder.isEmpty())
        tftp->setFolder(boot.folder);
    else
        serveBoot();
}

void Engine::serveBoot()
{
    tftp->stop();
    bootRetryTimer->stop();
    Problem problem;
    if (!boot.folder.isEmpty() && socket->state() == QAbstractSocket::BoundState) {
        problem = tftp->listen(listeningOn, boot.folder);
        if (problem) {
            qDebug() << "TFTP not served:" << problem.detail;
            bootRetryTimer->start();
        }
    }
    // Told once, not again at each try.
    if (problem.message == bootProblem.message && problem.detail == bootProblem.detail)
        return;
    bootProblem = problem;
    emit bootServed(problem);
}

void Engine::followTransfer(const tftp::Transfer &transfer)
{
    RowStatus status;
    status.kind = transfer.state == tftp::Transfer::Running ? RowStatus::Fetching
                  : transfer.state == tftp::Transfer::Done  ? RowStatus::Fetched
                                                            : RowStatus::FetchFailed;
    status.address = transfer.client;
    status.transfer = transfer;
    // The device that fetches is the row that was given the address.
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const Device &device) {
        return device.addressChosen() && device.record.ip == transfer.client;
    });
    if (found != rows.cend()) {
        Device device = *found;
        device.status = status;
        setRow(int(found - rows.cbegin()), device);
        return;
    }
    // A host with an address of its own may fetch too: it is recorded by
    // its address alone, as it starts and ends.
    const bool started = rowlessTransfers.contains(transfer.id);
    if (transfer.state != tftp::Transfer::Running)
        rowlessTransfers.remove(transfer.id);
    else if (!started && rowlessTransfers.size() < turnedAwayKept)
        rowlessTransfers.insert(transfer.id);
    else
        return;
    const quint32 host = transfer.client.toIPv4Address();
    const auto counted = rowlessEvents.constFind(host);
    if (counted == rowlessEvents.cend() ? rowlessEvents.size() >= turnedAwayKept
                                        : *counted >= rowlessEventsKept)
        return;
    ++rowlessEvents[host];
    if (const std::optional<DeviceEvent::Kind> kind = eventOf(status))
        note(*kind, Device(), transfer.client, status);
}

void Engine::knownChanged(bool remembered)
{
    // The rows name their devices, and give them their boot files, as the
    // list does now.
    for (int i = 0; i < rows.size(); ++i) {
        const KnownDevice *entry = known.find(rows.at(i).record.chaddr);
        const QString name = entry ? entry->name : QString();
        const QString bootFile = entry ? entry->bootFile : QString();
        if (rows.at(i).record.name != name || rows.at(i).record.bootFile != bootFile) {
            Device device = rows.at(i);
            device.record.name = name;
            device.record.bootFile = bootFile;
            setRow(i, device);
        }
    }
    emit knownDevicesChanged(remembered);
}

std::optional<KnownDevice> Engine::holderOf(const QHostAddress &ip, int row) const
{
    const QByteArray own = rows.at(row).record.chaddr;
    for (int i = 0; i < rows.size(); ++i) {
        const Device &other = rows.at(i);
        if (i == row)
            continue;
        const bool holds = other.addressChosen() && other.record.ip == ip;
        if (holds || (other.check.running && other.check.ip == ip))
            return KnownDevice{other.record.chaddr, ip, {}, other.record.name};
    }
    if (const KnownDevice *entry = known.holding(ip); entry && entry->chaddr != own)
        return *entry;
    return std::nullopt;
}

void Engine::readClients()
{
    // The waiting datagrams in arrival order, but at most a batch a call.
    for (int n = 0; n < maxDatagramsPerCall && socket->hasPendingDatagrams(); ++n) {
        QByteArray datagram(qMax<qint64>(socket->pendingDatagramSize(), 0), Qt::Uninitialized);
        const qint64 read = socket->readDatagram(datagram.data(), datagram.size());
        datagram.resize(qMax<qint64>(read, 0));
        // The engine's own question to the other servers is no client.
        if (others->isOwnQuestion(datagram))
            continue;
        qDebug() << "Recieve data";
        // While the link is away the window says why instead.
        if (!away)
            emit listening();
        const dhcp::ClientMessage message = dhcp::readClientMessage(datagram);
        switch (message.kind) {
        case dhcp::ClientMessage::Ignored:
            break;
        case dhcp::ClientMessage::NotEthernet:
            qDebug().nospace() << "not an Ethernet address, dropped: htype "
                               << int(quint8(datagram.at(dhcp::htypeOffset))) << ", hlen "
                               << int(quint8(datagram.at(dhcp::hlenOffset)));
            break;
        case dhcp::ClientMessage::Bootp:
        case dhcp::ClientMessage::Discover:
            recordDevice(message);
            break;
        case dhcp::ClientMessage::Request:
            if (const std::optional<int> row = rowOf(message.chaddr))
                answer(*row, message);
            else
                qDebug() << "List no this mac address";
            break;
        case dhcp::ClientMessage::Decline:
        case dhcp::ClientMessage::Release:
            if (const std::optional<int> row = rowOf(message.chaddr))
                answer(*row, message);
            break;
        case dhcp::ClientMessage::OtherType:
            break;
        }
    }
}

bool Engine::checkingAddresses() const
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const Device &device) { return device.check.running; });
}

bool Engine::watchingForUse() const
{
    return std::any_of(rows.cbegin(), rows.cend(),
                       [](const Device &device) { return device.watch.running; });
}

void Engine::recordDevice(const dhcp::ClientMessage &message)
{
    // A recorded device is looked up before the table is found full, so
    // that each of ten recorded devices can still be answered.
    if (const std::optional<int> row = rowOf(message.chaddr)) {
        answer(*row, message);
        return;
    }
    const KnownDevice *entry = known.find(message.chaddr);
    if (!entry && options.onlyKnown) {
        ++notKnownCount;
        if (turnedAway(message, DeviceEvent::NotKnown))
            qDebug() << "not a known device, not answered:"
                     << dhcp::hardwareAddressText(message.chaddr);
        return;
    }
    // Only a known device makes room: made-up addresses flooding the link
    // would otherwise push one another through the table without end, each
    // a new row. The devices turned away stay told: room made for each new
    // device would report every one of them again.
    if (makesRoom && entry && rows.size() >= maxDevices) {
        if (const std::optional<int> row = settledRow())
            removeRow(*row);
    }
    std::optional<Device> device = decide::newDevice(message, int(rows.size()));
    if (!device) {
        // Told whether or not the record still takes the device: devices
        // that are not known may have filled the bound of turnedAwayOnce.
        turnedAway(message, DeviceEvent::TableFull);
        if (!fullTold) {
            fullTold = true;
            emit tableFull(message.chaddr);
        }
        return;
    }
    if (entry) {
        device->record.name = entry->name;
        device->record.bootFile = entry->bootFile;
    }
    rows.append(*device);
    const int row = int(rows.size()) - 1;
    note(DeviceEvent::Seen, *device);
    emit deviceChanged(row);
    // As if the operator pressed set for the row.
    if (entry && options.offerAtOnce)
        pressRow(row, {entry->ip.toString(), entry->netmask.toString()}, false);
}

bool Engine::turnedAway(const dhcp::ClientMessage &message, DeviceEvent::Kind why)
{
    if (turnedAwayOnce.contains(message.chaddr) || turnedAwayOnce.size() >= turnedAwayKept)
        return false;
    turnedAwayOnce.insert(message.chaddr);
    Device device;
    device.record.chaddr = message.chaddr;
    device.record.hostName = dhcp::shownClientText(message.hostName);
    note(why, device);
    return true;
}

void Engine::note(DeviceEvent::Kind kind, const Device &device, const QHostAddress &address,
                  const RowStatus &status)
{
    const Device::Record &record = device.record;
    const DeviceEvent event{QDateTime::currentDateTime(),
                            kind,
                            record.chaddr,
                            record.name.isEmpty() ? record.hostName : record.name,
                            address,
                            record.bootp,
                            status};
    events.append(event);
    emit eventRecorded(event);
}

void Engine::remember(const Device &device)
{
    const Device::Record &record = device.record;
    const KnownDevice *entry = known.find(record.chaddr);
    KnownDevice remembered{record.chaddr, record.ip, record.netmask,
                           entry ? entry->name : record.hostName,
                           entry ? entry->bootFile : QString()};
    if (entry && entry->ip == remembered.ip && entry->netmask == remembered.netmask)
        return;
    // Two entries never keep one address; the operator's entry stays.
    if (const KnownDevice *holder = known.holding(record.ip);
        holder && holder->chaddr != record.chaddr) {
        qDebug() << "not remembered, the address is kept for another device:"
                 << QString(record.ip.toString() + ' ' + dhcp::hardwareAddressText(holder->chaddr));
        return;
    }
    known.put(remembered);
    knownChanged(true);
}

void Engine::answer(int row, const dhcp::ClientMessage &message)
{
    const decide::Answer answer = decide::answer(message, rows.at(row), replies());
    Device device = answer.device;
    if (!answer.reply.isEmpty()) {
        if (const Problem problem = send(answer.reply))
            device = decide::notSent(device, problem);
        else if (answer.then == decide::Answer::Offered)
            device = offered(device, {});
        else if (answer.then == decide::Answer::Acknowledged)
            device = decide::acknowledged(device);
    }
    setRow(row, device);
    if (answer.then == decide::Answer::Acknowledged && options.rememberAcknowledged &&
        rows.at(row).status.kind == RowStatus::Acknowledged)
        remember(rows.at(row));
    watchIfNeeded();
}

void Engine::setRow(int row, const Device &device)
{
    const RowStatus was = rows.at(row).status;
    rows[row] = device;
    const RowStatus &now = device.status;
    // A status that changes is something that became of the device.
    if (now.kind != was.kind || now.address != was.address || now.server != was.server ||
        now.hardwareAddress != was.hardwareAddress) {
        if (const std::optional<DeviceEvent::Kind> kind = eventOf(now))
            note(*kind, device, now.address, now);
    }
    emit deviceChanged(row);
}

Problem Engine::send(const QByteArray &reply)
{
    const Problem problem = broadcastOnLink(socket, listeningOn, reply, dhcp::clientPort);
    if (!problem)
        others->sent(reply);
    return problem;
}

void Engine::offer(int row, Device device, const decide::Setting &setting, const QString &words)
{
    device.record.ip = setting.ip;
    device.record.netmask = setting.netmask;
    if (const Problem problem = send(decide::offerTo(device.record, replies())))
        device = decide::notSent(device, problem);
    else
        device = offered(device, words);
    setRow(row, device);
    watchIfNeeded();
}

Device Engine::offered(const Device &device, const QString &words) const
{
    // Only a BOOTP device is watched for, from what the system knows as
    // the reply goes.
    return decide::offered(device, words, device.record.bootp ? neighboursNow() : Neighbours(),
                           now());
}

void Engine::watchIfNeeded()
{
    // An offer to a BOOTP device starts a watch of it.
    if (watchingForUse() && !checkTimer->isActive())
        checkTimer->start();
}

void Engine::checkOrOffer(int row, const decide::Setting &setting)
{
    const decide::Start start = decide::start(
        rows.at(row), setting, placeOnLink(setting.ip, linksNow(), listeningOn), listeningOn, away);
    Device device = start.device;
    switch (start.next) {
    case decide::Start::Refused:
        setRow(row, device);
        return;
    case decide::Start::Offer:
        offer(row, device, setting);
        return;
    case decide::Start::Check:
        break;
    }
    // The window goes on meanwhile.
    if (const Problem problem = solicitNeighbour(listeningOn, setting.ip)) {
        qDebug() << "address not checked:" << problem.detail;
        offer(row, device, setting, problem.detail);
        return;
    }
    device.check = {true, setting.ip, setting.netmask, now()};
    device.status = {RowStatus::Checking, setting.ip};
    setRow(row, device);
    checkTimer->start();
}

void Engine::lookAtChecks()
{
    // Row by row: the rows of one press started in row order, so the time
    // of each is up no later than that of the rows below it, and their
    // offers go out in row order. The BOOTP devices looked for after their
    // replies share the reads.
    const Neighbours neighbours = neighboursNow();
    for (int i = 0; i < rows.size(); ++i) {
        if (rows.at(i).watch.running) {
            const decide::UseLook look =
                decide::watchUse(rows.at(i), neighbours, now(), bool(away));
            setRow(i, look.device);
            if (look.ask) {
                if (const Problem problem = solicitNeighbour(listeningOn, look.device.record.ip))
                    qDebug() << "address not asked for:" << problem.detail;
            }
        }
        Device device = rows.at(i);
        if (!device.check.running)
            continue;
        if (away) {
            device.check.running = false;
            setRow(i, decide::refusedWhileAway(device, away));
            continue;
        }
        const decide::CheckVerdict verdict = decide::checkVerdict(device, neighbours, now());
        if (verdict.kind == decide::CheckVerdict::Waiting)
            continue;
        device.check.running = false;
        if (verdict.kind == decide::CheckVerdict::Taken)
            setRow(i, decide::taken(device, verdict.holder));
        else
            offer(i, device, {device.check.ip, device.check.netmask});
    }
    // An offer just made may have started a watch.
    if (!checkingAddresses() && !watchingForUse())
        checkTimer->stop();
}

Neighbours Engine::neighboursNow() const
{
    // A table that cannot be read knows nothing; that is said once, not at
    // every look.
    Neighbours neighbours;
    const Problem problem = readNeighbours(listeningOn, neighbours);
    if (problem && problem.detail != neighboursUnread)
        qDebug() << "neighbour table not read:" << problem.detail;
    neighboursUnread = problem.detail;
    return neighbours;
}

void Engine::noteOtherServer(const QHostAddress &source, const dhcp::ServerReply &reply)
{
    if (const std::optional<int> row = rowOf(reply.chaddr))
        setRow(*row, decide::answeredElsewhere(rows.at(*row), source, reply));
}

std::optional<int> Engine::rowOf(const QByteArray &chaddr) const
{
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [&](const Device &device) {
        return device.record.chaddr == chaddr;
    });
    if (found == rows.cend())
        return std::nullopt;
    return int(found - rows.cbegin());
}

std::optional<int> Engine::settledRow() const
{
    const auto found = std::find_if(rows.cbegin(), rows.cend(), [this](const Device &device) {
        return decide::exchangeEnded(device, now());
    });
    if (found == rows.cend())
        return std::nullopt;
    return int(found - rows.cbegin());
}

Problem Engine::bindToLink()
{
    // Ties the socket to the link as it is now, and binds it. A link that is
    // down or has no carrier can be bound, and is waited for.
    const QNetworkInterface chosen = interfaceNamed(listeningOn.interfaceName);
    const LinkState state = lookAt(chosen, listeningOn).state;
    if (state == LinkState::Gone)
        return cannotOpen(inWords(state),
                          QString("there is no interface %1").arg(listeningOn.interfaceName));
    if (state == LinkState::WithoutAddress)
        return cannotOpen(inWords(state),
                          QString("%1 is not an address of %2")
                              .arg(listeningOn.address.toString(), listeningOn.interfaceName));
    if (const Problem problem =
            bindServerSocket(socket, chosen, listeningOn.address, dhcp::serverPort))
        return cannotOpen(problem.message, problem.detail);
    listeningOn.interfaceIndex = chosen.index();
    return {};
}

void Engine::followLink()
{
    const bool lost = linkWatcher && linkWatcher->takeLoss();
    const QNetworkInterface chosen = interfaceNamed(listeningOn.interfaceName);
    const LinkLook look = lookAt(chosen, listeningOn);
    if (look.state != LinkState::Present) {
        if (!away)
            qDebug() << "link away:" << listeningOn.interfaceName;
        beAway({awayText(look.state, listeningOn), Words::tr("网卡恢复后自动继续监听")});
        return;
    }
    if (mustBindAgain(look.index, listeningOn, away || lost)) {
        // An adapter plugged back is a new interface under the old name,
        // and the socket is still tied to the one that went; a socket bound
        // to the address is bound again whenever the link is back, also
        // from an absence too short to be seen away. The rows stay, so a
        // device that asks again is answered. A port that another program
        // took meanwhile is tried again until it is had, or the operator
        // disconnects.
        if (const Problem problem = bindToLink()) {
            qDebug() << "bind failed:" << problem.detail;
            beAway({problem.message, problem.detail + '\n' + Words::tr("每秒自动重试")});
            rebindTimer->start();
            return;
        }
        others->start(socket, chosen, listeningOn);
        // Port 69 was tied to the interface that went too.
        serveBoot();
    }
    if (away) {
        qDebug() << "link back:" << listeningOn.interfaceName;
        away = {};
        emit awayChanged(away);
        emit listening();
    }
}

void Engine::beAway(const Problem &why)
{
    // Nothing is heard on the link now, so the window does not say it listens.
    away = why;
    emit awayChanged(why);
}
