#!/usr/bin/env python3
"""Checks that the interface's texts come from the text table (app/l10n/texts.yaml).

Fails on a `tr(` call with a literal or any `QObject::tr(` call, a wording picked in place
(`S::pick`), or a string literal holding a letter handed straight to setText, setToolTip,
setWindowTitle, setPlaceholderText, addAction, a QMessageBox function or a
QPushButton/QLabel/QAction constructor, in any source under app/ (the generated classes live
in the build folder and are not looked at).

The files listed in scripts/texts-to-move.txt still show texts of their own and are let
through until they are moved onto the table; a listed file that holds none any more fails
the check too, so the list only shrinks.

usage: check-texts.py [ROOT]     prints every offending line; exits 1 when there is one
"""
import os
import re
import sys

CALLS = r"(?:setText|setToolTip|setWindowTitle|setPlaceholderText|addAction|setStatusTip|setWhatsThis)"
LITERAL = r'(?:QStringLiteral\(\s*|QString::fromUtf8\(\s*|QLatin1String\(\s*|QString\(\s*|tr\(\s*)?(?:u8|u|L)?"((?:[^"\\]|\\.)*)"'
PATTERNS = [
    # Qt's own tr() with a literal, and QObject::tr() with anything (its text never reaches the table).
    ("tr() call", re.compile(r"(?<![A-Za-z0-9_.>:])tr\(\s*\"|\bQObject::tr\(")),
    ("wording picked in place", re.compile(r"\bS::pick\(")),
    ("literal text", re.compile(r"\b" + CALLS + r"\(\s*(?:[^,()]*,\s*)?" + LITERAL)),
    ("literal text", re.compile(r"\bQMessageBox::\w+\([^;]*?" + LITERAL)),
    ("literal text", re.compile(r"\bnew\s+(?:QPushButton|QLabel|QAction|QCheckBox|QRadioButton|QToolButton|QGroupBox)\(\s*" + LITERAL)),
]


def has_letter(text):
    """Whether a literal's text (with its \\u escapes) holds a letter of any script."""
    decoded = re.sub(r"\\u([0-9A-Fa-f]{4})", lambda m: chr(int(m.group(1), 16)), text)
    return any(ch.isalpha() for ch in decoded)


def offending_lines(path):
    found = []
    with open(path, encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            stripped = line.strip()
            if stripped.startswith("//"):
                continue
            for what, pattern in PATTERNS:
                for m in pattern.finditer(line):
                    text = m.group(1) if m.groups() else ""
                    if what != "literal text" or has_letter(text or ""):
                        found.append((number, what, stripped))
                        break
                else:
                    continue
                break
    return found


def main(argv):
    root = os.path.abspath(argv[1] if len(argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    listed_path = os.path.join(root, "scripts", "texts-to-move.txt")
    listed = set()
    if os.path.exists(listed_path):
        with open(listed_path, encoding="utf-8") as f:
            listed = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    failures = []
    clean_but_listed = set(listed)
    for base, _, files in os.walk(os.path.join(root, "app")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(base, name)
            rel = os.path.relpath(path, root)
            lines = offending_lines(path)
            if rel in listed:
                if lines:
                    clean_but_listed.discard(rel)
                continue
            failures += [f"{rel}:{n}: {what} outside the text table: {text}" for n, what, text in lines]
    for line in failures:
        print(line)
    for rel in sorted(clean_but_listed):
        print(f"{rel}: shows no texts of its own any more; remove it from scripts/texts-to-move.txt")
    if failures:
        print("texts shown to the user come from app/l10n/texts.yaml: add a key and read S::current().key()")
    return 1 if failures or clean_but_listed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
