#!/usr/bin/python3
"""Font files for the font registry's tests, and fontTools' reading of their
name tables.

  font_fixtures.py make OUT_DIR BASE_FONT   small fonts cut from BASE_FONT
                                            (DejaVu Sans), each with a name
                                            table made for one case
  font_fixtures.py names FILE...            JSON: for each file, the names
                                            the player must read from it

The names are fontTools' records taken by the player's rule: name IDs 1, 4,
6 and 16 in record order; a Windows record of even length as big-endian
UTF-16 without NULs, a Macintosh record byte by byte (Latin-1); every other
record skipped; texts trimmed, empty ones and repeats dropped.
"""

import json
import os
import sys

from fontTools import subset
from fontTools.ttLib import TTFont
from fontTools.ttLib.tables._n_a_m_e import NameRecord

WANTED_IDS = (1, 4, 6, 16)


def record(platform, name_id, string):
    rec = NameRecord()
    rec.platformID = platform
    rec.platEncID = 1 if platform == 3 else 0
    rec.langID = 0x409 if platform == 3 else 0
    rec.nameID = name_id
    rec.string = string
    return rec


def win(name_id, text):
    return record(3, name_id, text.encode("utf_16_be"))


def mac(name_id, raw):
    return record(1, name_id, raw if isinstance(raw, bytes) else raw.encode("latin-1"))


def language(rec, lang_id):
    rec.langID = lang_id
    return rec


def both(name_id, text):
    return [mac(name_id, text), win(name_id, text)]


# file name -> the records of its name table (None: no name table at all)
CASES = {
    "my_font.ttf": both(1, "My Font") + both(4, "My Font Bold") + both(6, "MyFont-Bold") + [win(16, "My Font")],
    "beta_sans.ttf": both(1, "Beta Sans") + both(4, "Beta Sans Regular"),
    "tahoma_named.ttf": both(1, "Tahoma") + both(4, "Tahoma Regular"),
    "fa_named.ttf": both(1, "fa") + both(4, "Not Awesome"),
    # Only Macintosh records, one with a byte above 0x7F.
    "mac_only.ttf": [mac(1, b"Caf\xe9 Mac"), mac(4, b"Caf\xe9 Mac Full"), mac(2, b"Regular")],
    # A Windows record of odd length is skipped; the Macintosh one is read.
    "odd_windows.ttf": [mac(1, "Odd Family"), record(3, 1, b"\x00O\x00d\x00"), record(3, 4, b"\x00W\x00i\x00d\x00e")],
    # NULs inside a Windows name, a character beyond the 16-bit range, blanks
    # around a name, other platforms and other name IDs.
    "mixed.ttf": [
        record(0, 1, "Unicode Platform".encode("utf_16_be")),
        win(2, "Bold"),
        record(3, 1, b"\x00S\x00\x00\x00u\x00r\x00r\x00 \xd8\x3d\xde\x00"),
        win(4, "  Spaced Full  "),
        win(6, "   "),
        mac(16, "Typo Family"),
        win(16, "Typo Family"),
    ],
    # Qt names the family after the typographic family; the player files it
    # under the first name found.
    "typo_differs.ttf": both(1, "Canon Name") + both(4, "Canon Name Full") + [win(16, "Typo Other")],
    "no_name.ttf": None,
    # A name table of the size large multilingual fonts carry: forty
    # languages, each with its own family, style, full and PostScript name,
    # on both platforms (320 records, some 1,500 characters of names).
    "many_languages.ttf": [
        rec
        for lang in range(40)
        for name_id, text in ((1, f"Lingua {lang:02d}"), (2, "Regular"), (4, f"Lingua {lang:02d} Regular"),
                              (6, f"Lingua{lang:02d}-Regular"))
        for rec in (mac(name_id, text), language(win(name_id, text), 0x0401 + lang))
    ],
}


def make(out_dir, base_font):
    os.makedirs(out_dir, exist_ok=True)
    for file_name, records in CASES.items():
        options = subset.Options()
        options.name_IDs = []
        options.notdef_outline = True
        font = TTFont(base_font)
        subsetter = subset.Subsetter(options)
        subsetter.populate(text="ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")
        subsetter.subset(font)
        if records is None:
            del font["name"]
        else:
            font["name"].names = records
        font.save(os.path.join(out_dir, file_name), reorderTables=False)


def player_names(path):
    font = TTFont(path, lazy=True)
    names = []
    if "name" not in font:
        return names
    for rec in font["name"].names:
        if rec.nameID not in WANTED_IDS:
            continue
        raw = rec.string if isinstance(rec.string, bytes) else rec.toBytes()
        if rec.platformID == 3 and len(raw) % 2 == 0:
            text = raw.decode("utf_16_be", errors="surrogatepass").replace("\x00", "")
        elif rec.platformID == 1:
            text = raw.decode("latin-1")
        else:
            continue
        text = text.strip()
        if text and text not in names:
            names.append(text)
    return names


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif len(sys.argv) >= 3 and sys.argv[1] == "names":
        json.dump({path: player_names(path) for path in sys.argv[2:]}, sys.stdout, ensure_ascii=False)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
