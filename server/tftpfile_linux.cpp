#include "tftpfile.h"

#include "sendonlink_linux.h"

#include <QFile>

#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool tftp::liesInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.size() > prefix.size() && path.startsWith(prefix);
}

tftp::OpenedFile tftp::openRegularFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    // Opening a device may do something (a serial line raises DTR), and
    // opening a FIFO waits for a writer: only a regular file is opened.
    struct stat status = {};
    if (::stat(name.constData(), &status) != 0) {
        const int error = errno;
        return refusedFile(error == ENOENT ? Transfer::NoSuchFile : Transfer::NotAllowed,
                           "stat: " + systemText(error));
    }
    if (!S_ISREG(status.st_mode))
        return refusedFile(Transfer::NotAllowed, QString("%1 is not a regular file").arg(path));
    // The path was canonical: a symbolic link there now came after the look
    // (O_NOFOLLOW), and should a FIFO have come instead, the open does not
    // wait (O_NONBLOCK, which a regular file does not heed).
    const int fd =
        ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        return refusedFile(error == ENOENT ? Transfer::NoSuchFile : Transfer::NotAllowed,
                           "open: " + systemText(error));
    }
    // What was opened is a regular file at that very path: had a folder on
    // the way been swapped for a link since the look, the kernel's name for
    // the open file would differ.
    char opened[PATH_MAX + 1] = {};
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = ::readlink(self.constData(), opened, PATH_MAX);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || length < 0 ||
        QByteArray(opened, length) != name) {
        ::close(fd);
        return refusedFile(Transfer::NotAllowed,
                           QString("%1 changed while it was opened").arg(path));
    }
    tftp::OpenedFile file;
    file.file = std::make_unique<QFile>();
    if (!file.file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refusedFile(Transfer::ReadError, file.file->errorString());
    }
    file.size = status.st_size;
    return file;
}
