#!/usr/bin/env bash
# Public methods per class, from the headers: prints "count class" for the classes with the most.
# usage: count-public-methods.sh [TOP] [DIR...]
set -euo pipefail
cd "$(git rev-parse --show-toplevel)"
top="${1:-20}"
shift || true
dirs=("$@")
[ ${#dirs[@]} -gt 0 ] || dirs=(app folivane)
find "${dirs[@]}" -name '*.h' -print0 |
  xargs -0 ctags --languages=C++ --language-force=C++ --kinds-C++=+p --fields=+aKZ --extras=-F \
    --output-format=json -f - 2>/dev/null |
  python3 -c '
import json, sys, collections
count = collections.Counter()
for line in sys.stdin:
    try:
        t = json.loads(line)
    except ValueError:
        continue
    if t.get("kind") not in ("prototype", "function") or t.get("access") != "public":
        continue
    if t.get("scopeKind") not in ("class", "struct"):
        continue
    scope = t.get("scope", "")
    name = t["name"]
    if name == scope.split("::")[-1] or name.startswith("~") or name.startswith("operator"):
        continue
    count[scope] += 1
for scope, n in count.most_common(int(sys.argv[1])):
    print(n, scope)
' "$top"
