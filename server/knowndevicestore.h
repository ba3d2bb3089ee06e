#ifndef SERVER_KNOWNDEVICESTORE_H
#define SERVER_KNOWNDEVICESTORE_H

// Where the known devices and what the operator set for them are kept
// between runs: devices.csv and netvane.conf in one folder. Neither file is
// ever left half written, and one that could not be read is never written
// over, so that an operator's own list or settings are not lost to a typo.

#include "bootsettings.h"
#include "knowndevices.h"
#include "problem.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

// Writes the file whole or not at all, in a folder that is there: a file
// that was there stays as it was on any failure. Empty, or why not.
QString writeWhole(const QString &path, const QByteArray &bytes);

class KnownDeviceStore
{
public:
    // The folder of devices.csv and netvane.conf.
    explicit KnownDeviceStore(const QString &folder = defaultFolder());
    // The user's configuration folder for the program.
    static QString defaultFolder();

    QString listPath() const;     // folder/devices.csv
    QString settingsPath() const; // folder/netvane.conf

    struct Loaded
    {
        QList<KnownDevice> devices;
        Problem problem;
        QList<knownDevices::BadLine> bad;
    };
    // No file: an empty list and no problem. A file that cannot be opened,
    // is not UTF-8 or has any bad line: no devices, the problem (its detail
    // names the bad lines), and the bad lines.
    Loaded load();
    // The same of a list at any path, such as one netvane-serve is given,
    // and its bytes when it could read them.
    static Loaded read(const QString &path, std::optional<QByteArray> *bytes = nullptr);
    // Whether the last load found a file it could not read. save() does not
    // write over such a file: it first moves it aside, under a free name
    // beside it (devices.csv.unreadable, devices.csv.unreadable-2, ...).
    bool keepsUnreadableFile() const { return unreadable; }
    // Where the last save moved the file that load could not read, or one
    // that changed since this store last read or wrote it
    // (devices.csv.changed, ...), for the operator to be told; empty when it
    // moved none.
    QString movedAsideTo() const { return movedAside; }
    // Writes the whole list or nothing, creating the folder if needed; a
    // file no load has looked at is looked at first. On any failure the old
    // file is as it was (an unreadable one moved aside, if it could not be
    // put back: see movedAsideTo()), and the problem is returned.
    Problem save(const QList<KnownDevice> &devices);

    // The options in netvane.conf, or the defaults of those it has not; a
    // file that cannot be read gives the defaults and a problem, and so does
    // a value other than true or false (the default for that key alone).
    KnownDeviceOptions loadOptions(Problem *problem = nullptr);
    // Sets the three keys and keeps every other key in the file (not its
    // comments: QSettings writes the file anew), whole or not at all. A file
    // that cannot be read when it is called is not written: the problem
    // says so.
    Problem saveOptions(const KnownDeviceOptions &options);
    // The boot settings (boot/folder, boot/bios, ... and reply/serverAddresses)
    // as loadOptions reads its keys: a value that cannot be one (a boot
    // file's name too long, a server-address setting other than fixed or
    // thisMachine) is left at its default, and the problem names it.
    BootSettings loadBoot(Problem *problem = nullptr);
    // Sets their keys as saveOptions sets its own.
    Problem saveBoot(const BootSettings &boot);

private:
    struct Settings
    {
        QVariantMap keys;
        Problem problem;
    };
    Settings readSettings() const;
    Problem saveKeys(const QList<std::pair<QString, QString>> &values);
    bool changedOutside() const;

    QString folder;
    // The file as the last load read it or the last save wrote it; none
    // when there was none.
    std::optional<QByteArray> lastBytes;
    bool looked = false; // by a load
    bool unreadable = false;
    QString movedAside;
};

#endif // SERVER_KNOWNDEVICESTORE_H
