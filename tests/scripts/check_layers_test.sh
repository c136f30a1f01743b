#!/usr/bin/env bash
# Tests scripts/check-layers.sh on a copy of the sources it reads: the copy as it is passes,
# and each breach planted in it, one at a time, fails the check, which names the line.
# Usage: check_layers_test.sh <source root>
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/../..}" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/scripts"
cp "$root/scripts/check-layers.sh" "$root/scripts/check-test-asserts.sh" "$scratch/scripts/"
cp -r "$root/app" "$root/folivane" "$scratch/"
# The test check reads only the sources under tests/, not their data.
(cd "$root" && find tests -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print0 |
  tar --null -T - -cf -) | (cd "$scratch" && tar -xf -)

failed=0
fail() {
  echo "FAIL: $*" >&2
  failed=1
}

if ! out=$(bash "$scratch/scripts/check-layers.sh" 2>&1); then
  fail "the check fails on the unchanged copy:"
  printf '%s\n' "$out" >&2
fi

# plant <file> <include line> <text the report must show>
plant() {
  local file=$1 include=$2 expected=$3
  [ -f "$scratch/$file" ] || { fail "$file is not in the copy"; return; }
  cp "$scratch/$file" "$scratch/$file.kept"
  printf '%s\n' "$include" >>"$scratch/$file"
  if out=$(bash "$scratch/scripts/check-layers.sh" 2>&1); then
    fail "the check passes with '$include' in $file"
  elif ! grep -qF -- "$expected" <<<"$out"; then
    fail "the check fails with '$include' in $file but does not name it ('$expected'):"
    printf '%s\n' "$out" >&2
  else
    echo "ok: '$include' in $file"
  fi
  mv "$scratch/$file.kept" "$scratch/$file"
}

plant app/services/notes/note_store.cpp '#include <QWidget>' 'app/services/notes/note_store.cpp:'
plant app/core/tags/tag_files.cpp '#include "views/header/note_header_state.h"' \
  'app/core/tags/tag_files.cpp:'
plant app/services/vault/note_files.cpp '#include "main/startup/app_main.h"' 'app/services/vault/note_files.cpp:'
plant folivane/model/mutable_document.cpp '#include <QtWidgets/QWidget>' 'folivane/model/mutable_document.cpp:'

# Restored, the copy passes again.
if ! out=$(bash "$scratch/scripts/check-layers.sh" 2>&1); then
  fail "the check fails on the copy once every breach is taken out again:"
  printf '%s\n' "$out" >&2
fi
exit $failed
