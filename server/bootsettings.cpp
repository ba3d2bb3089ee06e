/*
 * Chooses a boot file by trying its sources in a fixed order, compares whole settings, and vets a
 * typed name; in both the choice and the vetting an empty string means there is nothing to give or
 * report.
 */
#include "bootsettings.h"

#include "problem.h"

bool BootSettings::operator==(const BootSettings &other) const
{
    // A field added to the struct must be added here too, or two settings differing only in it
    // compare equal.
    return folder == other.folder && bios == other.bios && uefi64 == other.uefi64 &&
           uefiArm32 == other.uefiArm32 && uefiArm64 == other.uefiArm64 &&
           ubootArm32 == other.ubootArm32 && ubootArm64 == other.ubootArm64 && ipxe == other.ipxe &&
           servers == other.servers;
}

QString boot::fileFor(const dhcp::ClientAsks &asks, const QString &deviceFile,
                      const BootSettings &settings)
{
    if (!deviceFile.isEmpty())
        return deviceFile;
    // With no second stage set, an iPXE client falls through to its architecture's file.
    if (asks.ipxe && !settings.ipxe.isEmpty())
        return settings.ipxe;
    switch (asks.architecture) {
    case 0:
        return settings.bios;
    case 7:
    case 9:
        return settings.uefi64;
    case 10:
        return settings.uefiArm32;
    case 11:
        return settings.uefiArm64;
    case 21:
        return settings.ubootArm32;
    case 22:
        return settings.ubootArm64;
    default:
        return {};
    }
}

QString boot::whyNotFileName(const QString &name)
{
    // Counted in encoded bytes, not characters: 86 Chinese characters of three bytes each make 258
    // and are refused.
    if (name.toUtf8().size() > 255)
        return Words::tr("启动文件名最长255字节");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return Words::tr("启动文件名不能含有控制字符");
    }
    return {};
}
