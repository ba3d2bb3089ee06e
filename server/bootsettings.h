#ifndef SERVER_BOOTSETTINGS_H
#define SERVER_BOOTSETTINGS_H

// What the operator set for booting devices from the network: the folder
// that the TFTP server serves, the file each kind of client boots unless its
// entry among the known devices names its own, and which addresses the
// replies give for the server. Kept in netvane.conf (knowndevicestore.h).

#include "dhcp/dhcpmessage.h"

#include <QString>

struct BootSettings
{
    QString folder; // served read-only by TFTP while listening; none when empty
    // The default boot file for each kind of client, by its option 93; any
    // may be empty.
    QString bios;       // a PC's BIOS (0)
    QString uefi64;     // UEFI on x86-64 (7 and 9)
    QString uefiArm32;  // UEFI on 32-bit ARM (10)
    QString uefiArm64;  // UEFI on 64-bit ARM (11)
    QString ubootArm32; // U-Boot on 32-bit ARM (21)
    QString ubootArm64; // U-Boot on 64-bit ARM (22)
    // What a client whose user class is "iPXE" gets instead: the second
    // stage, so that iPXE loaded from the BIOS or UEFI file is not given
    // itself again.
    QString ipxe;
    dhcp::ServerAddresses servers = dhcp::ServerAddresses::Fixed;

    bool operator==(const BootSettings &other) const;
    bool operator!=(const BootSettings &other) const { return !(*this == other); }
};

namespace boot {

// The boot file for a client that asks so: the device's own (from its entry
// among the known devices), else for iPXE the second stage, else the one of
// its architecture; none (empty) when that is empty too, or the client names
// no architecture that has one.
QString fileFor(const dhcp::ClientAsks &asks, const QString &deviceFile,
                const BootSettings &settings);

// Why a text cannot be a boot file's name, in the operator's words; empty
// when it can: at most 255 bytes of UTF-8 (option 67's room), and no control
// characters. An empty text is no file, which is fine.
QString whyNotFileName(const QString &name);

} // namespace boot

#endif // SERVER_BOOTSETTINGS_H
