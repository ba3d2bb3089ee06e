#!/usr/bin/python3
"""Checks that each translation is complete and up to date with the code.

    check_translations.py --lupdate LUPDATE --source DIR [--source DIR...] [--include DIR] TS...

lupdate reads the texts marked for translation in the sources into a copy of
each .ts file; the copy must hold the same messages as the file itself (a
text added to the code, or one the code no longer has, changes it). Each
message must be finished, and its translation must carry the same %1, %2, ...
as its source. Run lupdate on the file itself to bring it up to date (see
docs/hacking.md).
"""

import argparse
import re
import shutil
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path


def messages(ts):
    """(context, source, comment) -> (translation, type) of a .ts file."""
    found = {}
    for context in ET.parse(ts).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            key = (name, message.findtext("source"), message.findtext("comment") or "")
            # A text with %n has a form for each plural: each must be there.
            forms = [form.text or "" for form in translation.iter("numerusform")]
            text = translation.text or ""
            if forms:
                text = "" if not all(f.strip() for f in forms) else forms[-1]
            found[key] = (text, translation.get("type", ""))
    return found


def placeables(text):
    return sorted(re.findall(r"%\d+", text))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--lupdate", required=True)
    parser.add_argument("--source", action="append", required=True)
    # Where lupdate finds the headers that the sources include from the
    # project's root, and the translation contexts they declare.
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("ts", nargs="+")
    args = parser.parse_args()

    problems = []
    for ts in args.ts:
        kept = messages(ts)
        with tempfile.TemporaryDirectory() as work:
            updated = Path(work) / Path(ts).name
            shutil.copyfile(ts, updated)
            includes = [option for folder in args.include for option in ("-I", folder)]
            subprocess.run([args.lupdate, "-silent", "-locations", "none", *includes,
                            *args.source, "-ts", str(updated)], check=True)
            fresh = messages(updated)
        for key in sorted(set(fresh) - set(kept)):
            problems.append(f"{ts}: not in the file, in the code: {key[0]} \"{key[1]}\"")
        for key, (translation, kind) in sorted(fresh.items()):
            if key in kept and kind in ("vanished", "obsolete"):
                problems.append(f"{ts}: in the file, no longer in the code: {key[0]} \"{key[1]}\"")
        for (context, source, _), (translation, kind) in sorted(kept.items()):
            where = f"{ts}: {context} \"{source}\""
            if kind:
                problems.append(f"{where} is marked {kind}")
            elif not translation.strip():
                problems.append(f"{where} has no translation")
            elif placeables(translation) != placeables(source):
                problems.append(f"{where}: the translation has {placeables(translation)}, "
                                f"the source {placeables(source)}")
        print(f"{ts}: {len(kept)} messages")
    for problem in problems:
        print("FAIL:", problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
