#!/usr/bin/env python3
"""Check the program's Windows resources: the icon group with its five images
and the manifest, with the ids and languages the Windows shell and loader look
for. They are read either from the resource script, compiled with MinGW's
windres, or from the program file itself (with pefile).

usage: check_windows_resources.py --windres WINDRES --rc RC_FILE --res OUT_RES
       check_windows_resources.py --exe PROGRAM.exe
"""

import argparse
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

RT_ICON, RT_GROUP_ICON, RT_MANIFEST = 3, 14, 24
LANG_ZH_CN, LANG_EN_US = 2052, 1033
ICON_SIZES = [16, 24, 32, 48, 256]


def read_id(data, at):
    """A resource type or name: 0xFFFF and a number, or a NUL-ended UTF-16 string."""
    (first,) = struct.unpack_from("<H", data, at)
    if first == 0xFFFF:
        (number,) = struct.unpack_from("<H", data, at + 2)
        return number, at + 4
    end = at
    while struct.unpack_from("<H", data, end)[0] != 0:
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def read_res(data):
    """Yield (type, name, language, payload) for each resource of a .res file."""
    at = 0
    while at < len(data):
        data_size, header_size = struct.unpack_from("<II", data, at)
        rtype, p = read_id(data, at + 8)
        name, p = read_id(data, p)
        p = (p + 3) & ~3
        _version, _flags, language = struct.unpack_from("<IHH", data, p)
        payload = data[at + header_size : at + header_size + data_size]
        if not (data_size == 0 and rtype == 0):  # the empty entry that opens every .res file
            yield rtype, name, language, payload
        at = (at + header_size + data_size + 3) & ~3


def read_exe(path):
    """Yield (type, name, language, payload) for each resource of a PE file."""
    try:
        import pefile
    except ImportError:
        fail("python3-pefile is not installed")
    pe = pefile.PE(path)
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for name in rtype.directory.entries:
            for language in name.directory.entries:
                entry = language.data.struct
                yield (rtype.id if rtype.name is None else str(rtype.name),
                       name.id if name.name is None else str(name.name),
                       language.id, pe.get_data(entry.OffsetToData, entry.Size))


def compile_rc(windres, rc, out):
    """Compile the resource script into a .res file and read it."""
    rc_dir = os.path.dirname(os.path.abspath(rc))
    # No MinGW compiler is needed: the host's cpp preprocesses, as rc.exe would.
    command = [windres, "--preprocessor=cpp", "--preprocessor-arg=-DRC_INVOKED",
               "-I", rc_dir, "-O", "res", "-i", rc, "-o", out]
    try:
        subprocess.run(command, check=True)
    except FileNotFoundError:
        fail(f"{windres} not found; install binutils-mingw-w64-x86-64")
    except subprocess.CalledProcessError as error:
        fail(f"windres failed with {error.returncode}")
    with open(out, "rb") as f:
        return list(read_res(f.read()))


def fail(message):
    print("FAIL:", message)
    sys.exit(1)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windres")
    parser.add_argument("--rc")
    parser.add_argument("--res")
    parser.add_argument("--exe")
    args = parser.parse_args()
    if args.exe:
        resources = list(read_exe(args.exe))
    elif args.windres and args.rc and args.res:
        resources = compile_rc(args.windres, args.rc, args.res)
    else:
        parser.error("give --exe, or --windres, --rc and --res")

    found = sorted((t, n, l) for t, n, l, _ in resources)
    expected = sorted([(RT_ICON, i, LANG_ZH_CN) for i in range(1, 6)]
                      + [(RT_GROUP_ICON, 101, LANG_ZH_CN), (RT_MANIFEST, 1, LANG_EN_US)])
    if found != expected:
        fail(f"resources (type, id, language) {found}, expected {expected}")
    by_key = {(t, n): payload for t, n, _, payload in resources}

    # The group lists the five images by id, in size order.
    group = by_key[(RT_GROUP_ICON, 101)]
    _reserved, kind, count = struct.unpack_from("<HHH", group, 0)
    if kind != 1 or count != len(ICON_SIZES):
        fail(f"icon group holds {count} images of kind {kind}")
    for i, size in enumerate(ICON_SIZES):
        width, height, _colors, _r, _planes, bits, length, icon_id = struct.unpack_from(
            "<BBBBHHIH", group, 6 + 14 * i)
        if (width or 256, height or 256, bits, icon_id) != (size, size, 32, i + 1):
            fail(f"group entry {i}: {width}x{height}, {bits} bits, id {icon_id}")
        image = by_key[(RT_ICON, icon_id)]
        if len(image) != length:
            fail(f"icon {icon_id} is {len(image)} bytes, its group entry says {length}")
        is_png = image.startswith(b"\x89PNG\r\n\x1a\n")
        if is_png != (size == 256):
            fail(f"icon {icon_id} ({size} pixels) {'is' if is_png else 'is not'} a PNG")

    ns = {"v1": "urn:schemas-microsoft-com:asm.v1", "v3": "urn:schemas-microsoft-com:asm.v3"}
    manifest = ET.fromstring(by_key[(RT_MANIFEST, 1)])
    level = manifest.find("v3:trustInfo/v3:security/v3:requestedPrivileges/"
                          "v3:requestedExecutionLevel", ns)
    if level is None or level.get("level") != "asInvoker" or level.get("uiAccess") != "false":
        fail("manifest does not request asInvoker without uiAccess")
    identity = manifest.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    wanted = {"type": "win32", "name": "Microsoft.Windows.Common-Controls",
              "version": "6.0.0.0", "processorArchitecture": "*", "language": "*"}
    if identity is None or any(identity.get(k) != v for k, v in wanted.items()):
        fail("manifest lacks the Common-Controls 6.0.0.0 dependency")

    print(f"ok: {len(resources)} resources, icon group 101 with {count} images, manifest 1")


if __name__ == "__main__":
    main()
