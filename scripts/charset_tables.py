#!/usr/bin/env python3
"""Writes src/resource/charset_tables.cpp: the tables that --name-charset
decodes resource names with, made from the character maps of Debian's
`locales` package (/usr/share/i18n/charmaps), so that every platform decodes
a name from the same table, byte for byte.

    python3 scripts/charset_tables.py            # rewrite the file
    python3 scripts/charset_tables.py --check    # status 1 if it would change

What the tables hold (charset_tables.hpp says how they are read):
- bytes 0x00-0x7F are ASCII in every charset listed here (checked: a map
  that says otherwise stops the script);
- for each byte 0x80-0xFF, the character it stands for alone, or none;
- for a charset of pairs, which bytes lead a pair, and for each lead the
  character of each trailing byte from the map's lowest trail to its highest.
One addition to the maps, as Windows reads these code pages: in CP1250 to
CP1258 a byte 0x80-0x9F that the map leaves undefined stands for the control
character of its own value (0x81 is U+0081). Every other undefined byte or
pair stays undefined, and a name holding one is not decoded.
"""

import argparse
import gzip
import os
import re
import sys

CHARMAPS = "/usr/share/i18n/charmaps"
OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "resource", "charset_tables.cpp")

# (the name --name-charset takes and --help lists, the map's file, other names)
CHARSETS = [
    ("CP437", "IBM437", []),
    ("CP850", "IBM850", []),
    ("CP866", "IBM866", []),
    ("CP874", "IBM874", []),
    ("CP932", "WINDOWS-31J", ["SHIFT_JIS", "WINDOWS-31J"]),
    ("CP936", "GBK", ["GBK"]),
    ("CP949", "CP949", []),
    ("CP950", "BIG5", ["BIG5"]),
] + [("CP%d" % n, "CP%d" % n, []) for n in range(1250, 1259)] + [
    # ISO-8859-12 was never published.
    ("ISO-8859-%d" % n, "ISO-8859-%d" % n, []) for n in range(1, 17) if n != 12
]

# A character and its bytes; "%IRREVERSIBLE%" marks a second sequence of a
# character (its bytes still read as it, as Windows reads them).
LINE = re.compile(r"^(?:%IRREVERSIBLE%)?<U([0-9A-Fa-f]{4,8})>\s+((?:/x[0-9A-Fa-f]{2})+)\s")


def read_map(file_name):
    """{bytes: code point} from a charmap; the first entry of a byte sequence wins."""
    mapping = {}
    inside = False
    with gzip.open(os.path.join(CHARMAPS, file_name + ".gz"), "rt", encoding="latin-1") as text:
        for line in text:
            if line.startswith("CHARMAP"):
                inside = True
            elif line.startswith("END CHARMAP"):
                break
            elif inside:
                if line.startswith("<U") and ">..<U" in line:
                    sys.exit("%s: ranges are not read: %s" % (file_name, line.strip()))
                found = LINE.match(line)
                if found:
                    code_point = int(found.group(1), 16)
                    key = bytes(int(x, 16) for x in found.group(2).split("/x")[1:])
                    mapping.setdefault(key, code_point)
    return mapping


def table_for(name, file_name):
    mapping = read_map(file_name)
    for byte in range(0x80):
        if mapping.get(bytes([byte])) != byte:
            sys.exit("%s: byte 0x%02X is not ASCII" % (file_name, byte))
    high = [mapping.get(bytes([byte]), 0) for byte in range(0x80, 0x100)]
    if name.startswith("CP125"):
        high = [cp or (0x80 + k if k < 0x20 else 0) for k, cp in enumerate(high)]
    pairs = {key: cp for key, cp in mapping.items() if len(key) == 2}
    if any(len(key) > 2 for key in mapping):
        sys.exit("%s: sequences longer than two bytes" % file_name)
    if any(cp > 0xFFFF or cp == 0 for cp in pairs.values()) or any(cp > 0xFFFF for cp in high):
        sys.exit("%s: a character beyond U+FFFF, or a pair for U+0000" % file_name)
    leads = sorted({key[0] for key in pairs})
    if any(high[lead - 0x80] for lead in leads):
        sys.exit("%s: a byte both alone and leading a pair" % file_name)
    trails = sorted({key[1] for key in pairs})
    return high, leads, (trails[0], trails[-1]) if trails else (0, -1), pairs


def identifier(name):
    return name.lower().replace("-", "_")


def numbers(values, per_line=16):
    lines = []
    for k in range(0, len(values), per_line):
        lines.append("    " + ",".join("0x%X" % v for v in values[k:k + per_line]) + ",")
    return "\n".join(lines)


def source():
    out = [
        "// Made by scripts/charset_tables.py from the character maps of Debian's",
        "// locales package; run it again rather than edit this file.",
        '#include "resource/charset_tables.hpp"',
        "",
        "// clang-format off",
        "namespace tarnel::charset_tables {",
        "",
        "namespace {",
        "",
    ]
    entries = []
    for name, file_name, aliases in CHARSETS:
        high, leads, (first_trail, last_trail), pairs = table_for(name, file_name)
        ident = identifier(name)
        out.append("constexpr std::uint16_t %s_high[128] = {\n%s\n};" % (ident, numbers(high)))
        if leads:
            lead_index = [0] * 128
            for k, lead in enumerate(leads):
                lead_index[lead - 0x80] = k + 1
            count = last_trail - first_trail + 1
            cells = []
            for lead in leads:
                cells += [pairs.get(bytes([lead, trail]), 0) for trail in range(first_trail, last_trail + 1)]
            out.append("constexpr std::uint8_t %s_leads[128] = {\n%s\n};" % (ident, numbers(lead_index)))
            out.append("constexpr std::uint16_t %s_pairs[%d] = {\n%s\n};" % (ident, len(cells), numbers(cells)))
            entries.append('    {"%s", "%s", %s_high, %s_leads, %s_pairs, 0x%X, %d},' %
                           (name, " ".join(aliases), ident, ident, ident, first_trail, count))
        else:
            entries.append('    {"%s", "%s", %s_high, nullptr, nullptr, 0, 0},' % (name, " ".join(aliases), ident))
        out.append("")
    out += ["}  // namespace", "", "const charset_table tables[] = {"] + entries + ["};", "",
            "std::span<const charset_table> all() { return tables; }", "", "// clang-format on", "", "}  // namespace tarnel::charset_tables", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true", help="status 1 if the file would change")
    args = parser.parse_args()
    text = source()
    if args.check:
        with open(OUTPUT, encoding="utf-8") as current:
            if current.read() != text:
                sys.exit("%s is not what the maps make: run scripts/charset_tables.py" % OUTPUT)
        return
    with open(OUTPUT, "w", encoding="utf-8") as file:
        file.write(text)


if __name__ == "__main__":
    main()
