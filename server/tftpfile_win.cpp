#include "tftpfile.h"

#include <QDir>
#include <QFile>

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <vector>

namespace {

QString systemText(DWORD error)
{
    wchar_t *text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString words = QString::fromWCharArray(text, int(length)).trimmed();
    ::LocalFree(text);
    return words.isEmpty() ? QString("error %1").arg(error) : words;
}

// The path of what the handle is open on, as Qt writes paths; empty when the
// system does not say.
QString finalPath(HANDLE handle)
{
    std::vector<wchar_t> path(MAX_PATH);
    DWORD length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                               FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length >= path.size()) {
        path.resize(length + 1);
        length = ::GetFinalPathNameByHandleW(handle, path.data(), DWORD(path.size()),
                                             FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    }
    if (length == 0 || length >= path.size())
        return {};
    QString text = QString::fromWCharArray(path.data(), int(length));
    // "\\?\C:\x", or "\\?\UNC\server\share\x" for a share.
    if (text.startsWith(QLatin1String("\\\\?\\UNC\\")))
        text = "\\\\" + text.mid(8);
    else if (text.startsWith(QLatin1String("\\\\?\\")))
        text = text.mid(4);
    return QDir::fromNativeSeparators(text);
}

} // namespace

// Windows compares paths without regard to case.
bool tftp::liesInside(const QString &path, const QString &folder)
{
    const QString prefix = folder.endsWith('/') ? folder : folder + '/';
    return path.size() > prefix.size() && path.startsWith(prefix, Qt::CaseInsensitive);
}

tftp::OpenedFile tftp::openRegularFile(const QString &path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder is not opened; a device
    // (CON, NUL, COM1: names Windows finds in every folder) is, and is
    // closed again unread.
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle =
        ::CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return refusedFile(missing ? Transfer::NoSuchFile : Transfer::NotAllowed,
                           "CreateFile: " + systemText(error));
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (::GetFileType(handle) != FILE_TYPE_DISK ||
        !::GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        return refusedFile(Transfer::NotAllowed, QString("%1 is not a regular file").arg(path));
    }
    // What was opened is the file at that very path, not one that a link
    // put in its place after the look.
    if (finalPath(handle).compare(path, Qt::CaseInsensitive) != 0) {
        ::CloseHandle(handle);
        return refusedFile(Transfer::NotAllowed,
                           QString("%1 changed while it was opened").arg(path));
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        ::CloseHandle(handle);
        return refusedFile(Transfer::ReadError, QString("%1 cannot be read").arg(path));
    }
    tftp::OpenedFile file;
    file.file = std::make_unique<QFile>();
    if (!file.file->open(fd, QIODevice::ReadOnly | QIODevice::Unbuffered,
                         QFileDevice::AutoCloseHandle)) {
        ::_close(fd);
        return refusedFile(Transfer::ReadError, file.file->errorString());
    }
    file.size = (qint64(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
    return file;
}
