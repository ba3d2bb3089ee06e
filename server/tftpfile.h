#ifndef SERVER_TFTPFILE_H
#define SERVER_TFTPFILE_H

// Opening a boot file, the platform's own: how paths compare and how a file
// is checked once it is open differ. The build picks tftpfile_linux.cpp or
// tftpfile_win.cpp.

#include "tftp.h"

namespace tftp {

// Whether the canonical `path` lies inside the canonical `folder` (the
// folder itself does not), as the platform compares paths.
bool liesInside(const QString &path, const QString &folder);

// No file, for this failure and the system's words.
OpenedFile refusedFile(Transfer::Failure failure, const QString &detail);

// Opens the canonical `path` for reading: a regular file, and still the one
// at that path once it is open (a folder, a device, a FIFO or a socket is
// never opened, nor one put there since the path was looked at). Its size,
// or the failure: NoSuchFile, NotAllowed, or ReadError for what the system
// refuses otherwise.
OpenedFile openRegularFile(const QString &path);

} // namespace tftp

#endif // SERVER_TFTPFILE_H
