#!/usr/bin/env python3
"""Lists the mutation sites of src/ mechanically, for scripts/mutants.sh.

A site is one place where one small change stands for a slip a real bug
could be: a relational or equality operator turned, && and || swapped, a !
dropped, an integer constant moved by one, a returned boolean or status
flipped, an open flag (O_EXCL, O_NOFOLLOW...) or RENAME_NOREPLACE dropped.
Comments, string and character literals, preprocessor lines and the sources
that this platform does not build are passed over.

    mutation_sites.py list                    every site, one a line
    mutation_sites.py sample N SEED [--unit]  N sites drawn uniformly with SEED
    mutation_sites.py apply FILE LINE COL FROM TO
                                              makes one change in place (status 3
                                              where FROM is not at LINE:COL)

A site prints as FILE<TAB>LINE<TAB>COL<TAB>FROM<TAB>TO<TAB>KIND<TAB>TEXT, COL
counting from 1 and TEXT the line as it stands. A site listed in
scripts/mutants-equivalent.txt (no input can tell the change apart) prints
with the kind "equivalent"; `mutation_sites.py key FILE LINE COL` prints the
first five fields of its line there.
"""
import os
import random
import re
import sys

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
EQUIVALENT = os.path.join(ROOT, "scripts", "mutants-equivalent.txt")

# Sources the native build does not compile: a change there cannot be seen
# by the native suite (the Windows suites under Wine hold them).
NOT_BUILT_HERE = {
    "src/platform/file_io_windows.cpp",
    "src/platform/interrupts_windows.cpp",
    "src/platform/system_windows.cpp",
    "src/platform/windows_text.cpp",
    "src/platform/windows_text.hpp",
}

FLAGS = ("O_EXCL", "O_NOFOLLOW", "O_CLOEXEC", "O_CREAT", "RENAME_NOREPLACE")


def masked(line, in_block_comment):
    """The line with comments and literals blanked (same length), and whether
    a block comment goes on past it."""
    out = []
    k = 0
    n = len(line)
    while k < n:
        if in_block_comment:
            end = line.find("*/", k)
            if end < 0:
                out.append(" " * (n - k))
                return "".join(out), True
            out.append(" " * (end + 2 - k))
            k = end + 2
            in_block_comment = False
            continue
        c = line[k]
        if line.startswith("//", k):
            out.append(" " * (n - k))
            break
        if line.startswith("/*", k):
            in_block_comment = True
            out.append("  ")
            k += 2
            continue
        if c in "\"'":
            # A raw string R"( ... )" is not used in src/.
            quote = c
            j = k + 1
            while j < n and line[j] != quote:
                j += 2 if line[j] == "\\" else 1
            j = min(j + 1, n)
            out.append(quote + " " * (j - k - 2) + quote if j - k >= 2 else " " * (j - k))
            k = j
            continue
        out.append(c)
        k += 1
    return "".join(out), in_block_comment


BINARY = [
    (" <= ", " < ", "relational"),
    (" >= ", " > ", "relational"),
    (" < ", " <= ", "relational"),
    (" > ", " >= ", "relational"),
    (" == ", " != ", "equality"),
    (" != ", " == ", "equality"),
    (" && ", " || ", "logical"),
    (" || ", " && ", "logical"),
]

NUMBER = re.compile(r"(?<![\w.])(0[xX][0-9a-fA-F]+|\d+)([uU]?[lL]{0,2}[uU]?)(?![\w.])")
NEGATION = re.compile(r"!(?=[\w(:])")
RETURN = re.compile(r"\breturn (true|false|0|status_done|status_failed);")
FLAG = re.compile(r" \| (" + "|".join(FLAGS) + r")\b")


def sites_of_line(path, number, line, code):
    found = []

    def add(col, old, new, kind):
        found.append((path, number, col + 1, old, new, kind, line.rstrip("\n")))

    for old, new, kind in BINARY:
        start = 0
        while True:
            at = code.find(old, start)
            if at < 0:
                break
            # " < " inside " <= " and the like are distinct tokens already;
            # shifts (<<, >>) and arrows never have a space on both sides.
            add(at, old, new, kind)
            start = at + 1
    for match in NEGATION.finditer(code):
        add(match.start(), "!", "", "negation")
    for match in RETURN.finditer(code):
        value = match.group(1)
        into = {"true": "false", "false": "true", "0": "1", "status_done": "status_failed",
                "status_failed": "status_done"}[value]
        add(match.start(1), value, into, "return")
    for match in FLAG.finditer(code):
        add(match.start(), match.group(0), "", "flag")
    if not code.lstrip().startswith("#") and "static_assert" not in code:
        for match in NUMBER.finditer(code):
            text = match.group(1)
            value = int(text, 16) if text.lower().startswith("0x") else int(text)
            moved = value + 1 if value != 1 else 0
            into = hex(moved).replace("0x", text[:2]) if text.lower().startswith("0x") else str(moved)
            add(match.start(1), text, into, "constant")
    return found


def sources():
    for folder, _, names in os.walk(os.path.join(ROOT, "src")):
        for name in sorted(names):
            if name.endswith((".cpp", ".hpp")):
                path = os.path.relpath(os.path.join(folder, name), ROOT).replace(os.sep, "/")
                if path not in NOT_BUILT_HERE and "_windows." not in path:
                    yield path


def equivalent_keys():
    keys = set()
    if os.path.exists(EQUIVALENT):
        with open(EQUIVALENT, encoding="utf-8") as listed:
            for line in listed:
                if line.strip() and not line.startswith("#"):
                    parts = line.rstrip("\n").split("\t")
                    if len(parts) >= 5:
                        keys.add(tuple(parts[:5]))
    return keys


def equivalence_key(site, occurrence):
    """The file, the column in the line without its indent, the change, and
    that line with the number of lines of the same text above it in the file
    (so that `return false;` in one function is not taken for another):
    stable while the line stands as it is."""
    path, _, col, old, new, _, text = site
    indent = len(text) - len(text.lstrip())
    return (path, str(col - indent), old, new, text.strip() + "#" + str(occurrence))


def all_sites():
    equivalent = equivalent_keys()
    result = []
    for path in sorted(sources()):
        with open(os.path.join(ROOT, path), encoding="utf-8") as source:
            lines = source.readlines()
        in_comment = False
        seen = {}
        for number, line in enumerate(lines, 1):
            occurrence = seen.get(line.strip(), 0)
            seen[line.strip()] = occurrence + 1
            code, in_comment = masked(line.rstrip("\n"), in_comment)
            if code.lstrip().startswith("#"):
                continue
            done = set()
            for site in sites_of_line(path, number, line, code):
                # `return 0;` is both a returned status and a constant: one change.
                if site[2:5] in done:
                    continue
                done.add(site[2:5])
                key = equivalence_key(site, occurrence)
                if key in equivalent:
                    site = site[:5] + ("equivalent",) + site[6:]
                result.append(site)
    return result


def show(site, separator="\t"):
    path, number, col, old, new, kind, text = site
    print(separator.join([path, str(number), str(col), old, new, kind, text]))


def apply(path, number, col, old, new):
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8") as source:
        lines = source.readlines()
    line = lines[number - 1]
    if line[col - 1:col - 1 + len(old)] != old:
        return 3
    lines[number - 1] = line[:col - 1] + new + line[col - 1 + len(old):]
    with open(full, "w", encoding="utf-8") as source:
        source.writelines(lines)
    return 0


def main(argv):
    if len(argv) >= 2 and argv[1] == "list":
        for site in all_sites():
            show(site)
        return 0
    if len(argv) in (4, 5) and argv[1] == "sample":
        # --unit: fields apart by the unit separator (0x1F), which a shell's
        # read keeps apart where a field is empty (a dropped ! or flag).
        separator = "\x1f" if argv[4:] == ["--unit"] else "\t"
        sites = all_sites()
        chosen = random.Random(int(argv[3])).sample(range(len(sites)), min(int(argv[2]), len(sites)))
        for index in chosen:
            show(sites[index], separator)
        return 0
    if len(argv) == 5 and argv[1] == "key":
        with open(os.path.join(ROOT, argv[2]), encoding="utf-8") as source:
            lines = source.readlines()
        occurrence = sum(1 for line in lines[:int(argv[3]) - 1] if line.strip() == lines[int(argv[3]) - 1].strip())
        for site in all_sites():
            if site[0] == argv[2] and site[1] == int(argv[3]) and site[2] == int(argv[4]):
                print("\t".join(equivalence_key(site, occurrence)))
                return 0
        return 3
    if len(argv) == 7 and argv[1] == "apply":
        return apply(argv[2], int(argv[3]), int(argv[4]), argv[5], argv[6])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
