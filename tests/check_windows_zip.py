#!/usr/bin/env python3
"""Check the Windows zip as a user unpacks it: one folder holding netvane.exe,
README.txt, the plugins the program loads, Qt's Chinese translation, the
DLLs that the executables import and the licence texts in LICENSES, and
netvane-serve.exe, a console program that imports neither Qt's GUI nor its
widgets; every DLL that any of them imports is in the zip or is one of
Windows' own; nothing else is there. All of them
are 64-bit. Each licence text is what its name says, and README.txt names
each of them and the qt6-base source that Qt was built from, whose version
is the host Qt's (tools/windows-qt.sh builds no other).

usage: check_windows_zip.py netvane-VERSION-windows-x86_64.zip
"""

import os
import re
import subprocess
import sys
import zipfile

try:
    import pefile
except ImportError:
    print("FAIL: python3-pefile is not installed")
    sys.exit(1)

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_SUBSYSTEM_WINDOWS_GUI = 2
IMAGE_SUBSYSTEM_WINDOWS_CUI = 3

# The program without a window, for scripts: a console program, so that its
# standard output reaches the console or pipe it was started from, and
# Qt Core and Network alone.
SERVE = "netvane-serve.exe"
SERVE_NEVER_IMPORTS = {"qt6gui.dll", "qt6widgets.dll"}

# The plugins Qt loads for this program: the platform, the window icon's
# format and the native look.
PLUGINS = {"platforms/qwindows.dll", "imageformats/qico.dll", "styles/qwindowsvistastyle.dll"}
# Qt's own Chinese texts, which the program loads from beside it.
QT_TRANSLATION = "translations/qtbase_zh_CN.qm"
# How a .qm file starts.
QM_MAGIC = bytes.fromhex("3cb86418caef9c95cd211cbf60a1bddd")

# The licence texts in LICENSES, each with phrases that show it is what its
# name says: the licence's title, its copyright holders.
LICENCES = {
    "LGPL-3.0.txt": ["GNU LESSER GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"],
    "GPL-3.0.txt": ["GNU GENERAL PUBLIC LICENSE", "Version 3, 29 June 2007"],
    "GCC-runtime.txt": ["GCC RUNTIME LIBRARY EXCEPTION", "Version 3.1, 31 March 2009"],
    "MinGW-w64.txt": ["Files: mingw-w64-libraries/winpthreads/*", "License: expat"],
    "Qt-translations.txt": ["Upstream-Name: qttranslations", "The Qt Company GPL Exception 1.0"],
    "double-conversion.txt": ["the V8 project authors", "Redistributions in binary form"],
    "easing.txt": ["Robert Penner", "Redistributions in binary form"],
    "pcre2.txt": ["PCRE2 LICENCE", "Zoltan Herczeg"],
    "rfc6234.txt": ["IETF Trust", "Redistributions in binary form"],
    "sha3-endian.txt": ["Brian Gladman", "binary distributions include"],
    "tinycbor.txt": ["Intel Corporation", "Permission is hereby granted"],
    "unicode.txt": ["UNICODE, INC. LICENSE AGREEMENT"],
    "freetype.txt": ["The FreeType Project LICENSE", "Francesco Zappa Nardelli"],
    "harfbuzz.txt": ['HarfBuzz is licensed under the so-called "Old MIT" license'],
    "md4c.txt": ["Martin Mitáš", "Permission is hereby granted"],
    "image-scaling.txt": ["Daniel M. Duley", "Imlib2"],
    "x11-region.txt": ["X Consortium", "Permission is hereby granted"],
    "aglfn.txt": ["Adobe Systems", "Redistributions in binary form"],
    "webgradients.txt": ["itmeo", "Permission is hereby granted"],
    "libpsl.txt": ["The Chromium Authors", "Redistributions in binary form"],
    "public-suffix-list.txt": ["Mozilla Public License Version 2.0"],
}

# DLLs that every Windows 10 and 11 has in System32.
WINDOWS_DLLS = {
    "advapi32.dll", "authz.dll", "bcrypt.dll", "comctl32.dll", "comdlg32.dll",
    "crypt32.dll", "d2d1.dll", "d3d11.dll", "d3d12.dll", "d3d9.dll", "dcomp.dll",
    "dnsapi.dll", "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll",
    "imm32.dll", "iphlpapi.dll", "kernel32.dll", "mpr.dll", "msvcrt.dll",
    "netapi32.dll", "ntdll.dll", "ole32.dll", "oleaut32.dll", "secur32.dll",
    "setupapi.dll", "shcore.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll",
    "winhttp.dll", "wtsapi32.dll",
}


def is_windows_dll(name):
    # API sets are resolved by the loader to DLLs of the system.
    return name in WINDOWS_DLLS or name.startswith(("api-ms-win-", "ext-ms-win-"))


def imports_of(pe):
    names = set()
    for attribute in ("DIRECTORY_ENTRY_IMPORT", "DIRECTORY_ENTRY_DELAY_IMPORT"):
        for entry in getattr(pe, attribute, []):
            names.add(entry.dll.decode("ascii").lower())
    return names


def host_qt_version():
    try:
        return subprocess.run(["dpkg-query", "-W", "-f=${Version}", "qt6-base-dev"],
                              capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as error:
        print(f"FAIL: the host Qt's version is unknown: {error}")
        sys.exit(1)


def check_licences(members, errors):
    for name, phrases in LICENCES.items():
        data = members.get("LICENSES/" + name)
        if data is None:
            errors.append(f"LICENSES/{name} is missing")
            continue
        text = data.decode("utf-8", errors="replace")
        for phrase in phrases:
            if phrase not in text:
                errors.append(f"LICENSES/{name} does not say \"{phrase}\"")
    readme = members.get("README.txt")
    if readme is None:
        return
    readme = readme.decode("utf-8", errors="replace")
    for name in ["LICENSES"] + sorted(LICENCES):
        # A name on its own: GPL-3.0.txt is not named by LGPL-3.0.txt.
        if not re.search(r"(?<![\w.-])" + re.escape(name) + r"(?![\w-])", readme):
            errors.append(f"README.txt does not name {name}")
    source = f"qt6-base {host_qt_version()}"
    if source not in readme:
        errors.append(f"README.txt does not name the source package, {source}")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        sys.exit(2)
    path = sys.argv[1]
    top = os.path.basename(path)[: -len(".zip")] + "/"
    errors = []

    with zipfile.ZipFile(path) as archive:
        members = {}
        for info in archive.infolist():
            if info.is_dir():
                continue
            if not info.filename.startswith(top):
                errors.append(f"{info.filename} is not inside {top}")
                continue
            members[info.filename[len(top):]] = archive.read(info)

    binaries = {}
    for name, data in members.items():
        if not name.lower().endswith((".exe", ".dll")):
            continue
        try:
            pe = pefile.PE(data=data, fast_load=True)
            pe.parse_data_directories(directories=[
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_IMPORT"],
                pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT"]])
        except pefile.PEFormatError as error:
            errors.append(f"{name} is not a Windows binary: {error}")
            continue
        if pe.FILE_HEADER.Machine != IMAGE_FILE_MACHINE_AMD64:
            errors.append(f"{name} is not x86-64 (machine {pe.FILE_HEADER.Machine:#x})")
        binaries[name] = pe

    program = binaries.get("netvane.exe")
    if program is None:
        errors.append("netvane.exe is missing")
    elif program.OPTIONAL_HEADER.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_GUI:
        errors.append(f"netvane.exe has subsystem {program.OPTIONAL_HEADER.Subsystem}, not GUI")
    serve = binaries.get(SERVE)
    if serve is None:
        errors.append(f"{SERVE} is missing")
    else:
        if serve.OPTIONAL_HEADER.Subsystem != IMAGE_SUBSYSTEM_WINDOWS_CUI:
            errors.append(f"{SERVE} has subsystem {serve.OPTIONAL_HEADER.Subsystem}, not console")
        for dll in sorted(imports_of(serve) & SERVE_NEVER_IMPORTS):
            errors.append(f"{SERVE} imports {dll}")
    for plugin in sorted(PLUGINS - binaries.keys()):
        errors.append(f"{plugin} is missing")
    if "README.txt" not in members:
        errors.append("README.txt is missing")
    if not members.get(QT_TRANSLATION, b"").startswith(QM_MAGIC):
        errors.append(f"{QT_TRANSLATION} is missing or no translation")
    check_licences(members, errors)

    # DLLs sit beside the program, where the loader looks first; plugins in
    # their folders, where Qt looks.
    beside = {name.lower() for name in binaries if "/" not in name}
    imported = set()
    for name, pe in sorted(binaries.items()):
        for dll in sorted(imports_of(pe)):
            imported.add(dll)
            if dll not in beside and not is_windows_dll(dll):
                errors.append(f"{name} imports {dll}, which is neither in the zip nor Windows' own")

    for name in sorted(members):
        lower = name.lower()
        if name in ("netvane.exe", SERVE, "README.txt", QT_TRANSLATION) or name in PLUGINS:
            continue
        if name.startswith("LICENSES/") and name[len("LICENSES/"):] in LICENCES:
            continue
        if "/" not in name and lower.endswith(".dll"):
            if lower not in imported:
                errors.append(f"{name} is in the zip, but nothing imports it")
            elif is_windows_dll(lower):
                errors.append(f"{name} is Windows' own and must not be shipped")
            continue
        errors.append(f"{name} does not belong in the zip")

    for error in errors:
        print("FAIL:", error)
    if errors:
        sys.exit(1)
    print(f"ok: {len(members)} files, {len(binaries)} binaries, "
          f"{len(imported)} imported DLLs all present or Windows' own, "
          f"{len(LICENCES)} licence texts")


if __name__ == "__main__":
    main()
