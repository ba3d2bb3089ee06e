#include "knowndevicestore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <optional>
#include <utility>

namespace {

constexpr char offerAtOnceKey[] = "knownDevices/offerAtOnce";
constexpr char rememberAcknowledgedKey[] = "knownDevices/rememberAcknowledged";
constexpr char onlyKnownKey[] = "knownDevices/onlyKnown";
constexpr char serverAddressesKey[] = "reply/serverAddresses";

// The boot settings' texts, each under its key.
struct BootKey
{
    const char *key;
    QString BootSettings::*text;
};
constexpr BootKey bootKeys[] = {
    {"boot/folder", &BootSettings::folder},         {"boot/bios", &BootSettings::bios},
    {"boot/uefi64", &BootSettings::uefi64},         {"boot/uefiArm32", &BootSettings::uefiArm32},
    {"boot/uefiArm64", &BootSettings::uefiArm64},   {"boot/ubootArm32", &BootSettings::ubootArm32},
    {"boot/ubootArm64", &BootSettings::ubootArm64}, {"boot/ipxe", &BootSettings::ipxe}};

QString shownPath(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// A free name beside `path` for the file kept aside, ending in `why`. A
// dangling link counts as taken: a move onto it could write through it.
QString asideName(const QString &path, const QString &why)
{
    QString name = path + '.' + why;
    for (int n = 2; QFileInfo(name).exists() || QFileInfo(name).isSymLink(); ++n)
        name = path + '.' + why + '-' + QString::number(n);
    return name;
}

QString statusText(QSettings::Status status)
{
    return status == QSettings::FormatError ? QStringLiteral("QSettings: format error")
                                            : QStringLiteral("QSettings: access error");
}

QString writeInFolder(const QString &folder, const QString &path, const QByteArray &bytes)
{
    if (!QDir().mkpath(folder))
        return QStringLiteral("cannot make the folder %1").arg(shownPath(folder));
    return writeWhole(path, bytes);
}

// The file's bytes, or none and why.
std::optional<QByteArray> bytesOf(const QString &path, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = file.errorString();
        return std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error = file.errorString();
        return std::nullopt;
    }
    return bytes;
}

// Puts INI bytes in a file of `folder` and says which: empty when it cannot,
// and `error` says why. Each copy is under a name no QSettings in the
// process has read before: QSettings tells a format error only to the first
// reader of a file (it keeps the parsed file while the file's size and time
// stay the same). A folder, since on Windows QSaveFile, and so QSettings,
// cannot put a file in the place of one that QTemporaryFile made.
QString copyInto(const QTemporaryDir &folder, const QByteArray &bytes, QString &error)
{
    if (!folder.isValid()) {
        error = folder.errorString();
        return {};
    }
    QFile file(folder.filePath("netvane.conf"));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.flush()) {
        error = file.errorString();
        return {};
    }
    return file.fileName();
}

QVariantMap keysOf(const QSettings &settings)
{
    QVariantMap keys;
    for (const QString &key : settings.allKeys())
        keys.insert(key, settings.value(key));
    return keys;
}

// INI bytes as QSettings reads them.
struct Ini
{
    QVariantMap keys;
    QString error; // why they could not be read; empty when they could
};

Ini readIni(const QByteArray &bytes)
{
    const QTemporaryDir scratch;
    QString error;
    const QString copy = copyInto(scratch, bytes, error);
    if (copy.isEmpty())
        return {{}, error};
    const QSettings settings(copy, QSettings::IniFormat);
    QVariantMap keys = keysOf(settings); // every section parsed, so a format error shows
    if (settings.status() != QSettings::NoError)
        return {{}, statusText(settings.status())};
    return {keys, {}};
}

// A flag as the file keeps it, or `fallback` when the key is not there or
// holds something else (QVariant would take "no" for true).
bool flag(const QVariantMap &keys, const char *key, bool fallback, Problem &problem)
{
    const QVariant value = keys.value(key);
    if (!value.isValid())
        return fallback;
    const QString text = value.toString().trimmed();
    if (text.compare("true", Qt::CaseInsensitive) == 0)
        return true;
    if (text.compare("false", Qt::CaseInsensitive) == 0)
        return false;
    if (!problem)
        problem = {Words::tr("设置 %1 的值不是true或false").arg(QLatin1String(key)), text};
    return fallback;
}

QString flagText(bool on)
{
    return on ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString writeWhole(const QString &path, const QByteArray &bytes)
{
    // The flush is looked at before the commit: Qt 6.4's QSaveFile commits a
    // file cut short when the last write fails, as on a full disk.
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
        file.commit())
        return {};
    return file.errorString();
}

KnownDeviceStore::KnownDeviceStore(const QString &folder) : folder(folder) {}

QString KnownDeviceStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
}

QString KnownDeviceStore::listPath() const
{
    return QDir(folder).filePath("devices.csv");
}

QString KnownDeviceStore::settingsPath() const
{
    return QDir(folder).filePath("netvane.conf");
}

KnownDeviceStore::Loaded KnownDeviceStore::load()
{
    looked = true;
    const Loaded loaded = read(listPath(), &lastBytes);
    unreadable = bool(loaded.problem);
    return loaded;
}

KnownDeviceStore::Loaded KnownDeviceStore::read(const QString &path,
                                                std::optional<QByteArray> *bytesRead)
{
    std::optional<QByteArray> none;
    std::optional<QByteArray> &bytes = bytesRead ? *bytesRead : none;
    bytes.reset();
    if (!QFileInfo::exists(path))
        return {};
    QString error;
    bytes = bytesOf(path, error);
    if (!bytes)
        return {{}, {Words::tr("无法读取已知设备列表：%1").arg(shownPath(path)), error}, {}};
    const knownDevices::Read read = knownDevices::readCsv(*bytes);
    if (read.bad.isEmpty())
        return {read.devices, {}, {}};

    const QStringList lines = knownDevices::badLinesText(read.bad);
    return {{},
            {Words::tr("已知设备列表 %1 中有 %n 行无法读取", nullptr, int(read.bad.size()))
                 .arg(shownPath(path)),
             lines.join('\n')},
            read.bad};
}

Problem KnownDeviceStore::save(const QList<KnownDevice> &devices)
{
    const QString path = listPath();
    // A file never looked at may be one that cannot be read.
    if (!looked)
        load();
    movedAside.clear();

    // The file load could not read stays whole, beside the new one; so does
    // one that is not what this store last read or wrote: the operator (or
    // another NetVane) changed it since.
    QString aside;
    const bool changed = !unreadable && changedOutside();
    if (unreadable || changed) {
        aside = asideName(path, changed ? "changed" : "unreadable");
        QFile old(path);
        if (!old.rename(aside)) {
            return {Words::tr("无法保存已知设备列表：无法把读不出的旧列表改名为 %1")
                        .arg(shownPath(aside)),
                    old.errorString()};
        }
        unreadable = false;
        movedAside = aside;
    }

    const QByteArray bytes = knownDevices::writeCsv(devices);
    const QString error = writeInFolder(folder, path, bytes);
    if (error.isEmpty()) {
        lastBytes = bytes;
        return {};
    }
    // The old file back in its place, as if nothing had been tried.
    if (!aside.isEmpty() && QFile::rename(aside, path)) {
        unreadable = !changed;
        movedAside.clear();
    }
    return {Words::tr("无法保存已知设备列表：%1").arg(shownPath(path)), error};
}

bool KnownDeviceStore::changedOutside() const
{
    const QString path = listPath();
    if (!QFileInfo::exists(path))
        return false;
    QString error;
    const std::optional<QByteArray> now = bytesOf(path, error);
    // One that cannot be read now is not known to be the same.
    return !now || !lastBytes || *now != *lastBytes;
}

KnownDeviceStore::Settings KnownDeviceStore::readSettings() const
{
    QString error;
    const std::optional<QByteArray> bytes =
        QFileInfo::exists(settingsPath()) ? bytesOf(settingsPath(), error) : QByteArray();
    const Ini ini = bytes ? readIni(*bytes) : Ini{{}, error};
    if (!ini.error.isEmpty())
        return {{}, {Words::tr("无法读取设置：%1").arg(shownPath(settingsPath())), ini.error}};
    return {ini.keys, {}};
}

KnownDeviceOptions KnownDeviceStore::loadOptions(Problem *problem)
{
    KnownDeviceOptions options;
    Settings read = readSettings();
    if (read.problem.isEmpty()) {
        options.offerAtOnce = flag(read.keys, offerAtOnceKey, options.offerAtOnce, read.problem);
        options.rememberAcknowledged =
            flag(read.keys, rememberAcknowledgedKey, options.rememberAcknowledged, read.problem);
        options.onlyKnown = flag(read.keys, onlyKnownKey, options.onlyKnown, read.problem);
    }
    if (problem)
        *problem = read.problem;
    return options;
}

BootSettings KnownDeviceStore::loadBoot(Problem *problem)
{
    BootSettings boot;
    Settings read = readSettings();
    if (read.problem.isEmpty()) {
        for (const BootKey &key : bootKeys) {
            // QSettings takes a value written by hand with a comma, and
            // not quoted, for a list.
            const QVariant value = read.keys.value(key.key);
            boot.*key.text = value.typeId() == QMetaType::QStringList
                                 ? value.toStringList().join(',')
                                 : value.toString();
        }
        const QString servers = read.keys.value(serverAddressesKey).toString().trimmed();
        if (servers.compare("thisMachine", Qt::CaseInsensitive) == 0)
            boot.servers = dhcp::ServerAddresses::ThisMachine;
        else if (!servers.isEmpty() && servers.compare("fixed", Qt::CaseInsensitive) != 0)
            read.problem = {Words::tr("设置 %1 的值不是fixed或thisMachine")
                                .arg(QLatin1String(serverAddressesKey)),
                            servers};
        for (const BootKey &key : bootKeys) {
            const QString why = key.text == &BootSettings::folder
                                    ? QString()
                                    : boot::whyNotFileName(boot.*key.text);
            if (!why.isEmpty() && read.problem.isEmpty())
                read.problem = {Words::tr("设置 %1：%2").arg(QLatin1String(key.key), why),
                                boot.*key.text};
            if (!why.isEmpty())
                boot.*key.text = QString();
        }
    }
    if (problem)
        *problem = read.problem;
    return boot;
}

Problem KnownDeviceStore::saveOptions(const KnownDeviceOptions &options)
{
    return saveKeys({{offerAtOnceKey, flagText(options.offerAtOnce)},
                     {rememberAcknowledgedKey, flagText(options.rememberAcknowledged)},
                     {onlyKnownKey, flagText(options.onlyKnown)}});
}

Problem KnownDeviceStore::saveBoot(const BootSettings &boot)
{
    QList<std::pair<QString, QString>> values;
    for (const BootKey &key : bootKeys)
        values.append({key.key, boot.*key.text});
    values.append({serverAddressesKey, boot.servers == dhcp::ServerAddresses::ThisMachine
                                           ? QStringLiteral("thisMachine")
                                           : QStringLiteral("fixed")});
    return saveKeys(values);
}

Problem KnownDeviceStore::saveKeys(const QList<std::pair<QString, QString>> &values)
{
    const QString path = settingsPath();
    const auto kept = [&](const QString &error) {
        return Problem{Words::tr("无法保存设置：无法读取的 %1 保持原样").arg(shownPath(path)),
                       error};
    };
    const auto failed = [&](const QString &error) {
        return Problem{Words::tr("无法保存设置：%1").arg(shownPath(path)), error};
    };
    QString error;
    const std::optional<QByteArray> bytes =
        QFileInfo::exists(path) ? bytesOf(path, error) : QByteArray();
    if (!bytes)
        return kept(error);

    // QSettings sets the keys in a copy and keeps the others; the copy goes
    // in the file's place only once it reads back whole, since Qt 6.4's
    // QSettings keeps a copy cut short by a full disk without a word.
    const QTemporaryDir scratch;
    const QString copy = copyInto(scratch, *bytes, error);
    if (copy.isEmpty())
        return failed(error);
    QVariantMap expected;
    {
        QSettings settings(copy, QSettings::IniFormat);
        expected = keysOf(settings);
        if (settings.status() != QSettings::NoError)
            return kept(statusText(settings.status()));
        for (const auto &[key, value] : values) {
            settings.setValue(key, value);
            expected.insert(key, value);
        }
        settings.sync();
        if (settings.status() != QSettings::NoError)
            return failed(statusText(settings.status()));
    }
    const std::optional<QByteArray> written = bytesOf(copy, error);
    if (!written)
        return failed(error);
    const Ini check = readIni(*written);
    if (!check.error.isEmpty() || check.keys != expected)
        return failed(
            QStringLiteral("the settings did not read back whole from %1").arg(shownPath(copy)));
    error = writeInFolder(folder, path, *written);
    return error.isEmpty() ? Problem() : failed(error);
}
