#!/usr/bin/env python3
"""Writes the common-password list the strength rating uses.

Reads a word list of the most common passwords (one per line, most common first, lines
starting with "#!comment" skipped) and keeps the entries of 8 or more characters,
lower-cased, each once, in their original order, one per line.
"""
import sys


def main() -> int:
    if len(sys.argv) != 3:
        print("usage: make-common-passwords.py SOURCE OUTPUT", file=sys.stderr)
        return 2
    source, output = sys.argv[1], sys.argv[2]
    seen = set()
    kept = []
    with open(source, encoding="utf-8", errors="replace") as f:
        for line in f:
            if line.startswith("#!comment"):
                continue
            word = line.strip().lower()
            if len(word) < 8 or word in seen:
                continue
            seen.add(word)
            kept.append(word)
    with open(output + ".tmp", "w", encoding="utf-8", newline="\n") as f:
        f.write("\n".join(kept) + "\n")
    import os
    os.replace(output + ".tmp", output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
