#!/usr/bin/env bash
# Remakes the example vault bundles (English and Chinese) under
# app/services/demo_vault/assets/demo_vault/: builds tools/demo_vault, makes a fresh vault
# per language, packs it as <lang>/bundle.zip with its demo_meta.json, and prints each
# bundle's recovery key, which goes into demo_vault_installer.cpp.
#   scripts/make-demo-vault.sh [build dir] [bundle version]
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR="${1:-build}"
VERSION="${2:-1}"
ninja -C "$BUILD_DIR" -j3 zd_make_demo_vault >/dev/null
OUT=app/services/demo_vault/assets/demo_vault
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for lang in en zh; do
  mkdir -p "$work/$lang/vault" "$OUT/$lang"
  "$BUILD_DIR/tools/zd_make_demo_vault" "$work/$lang/vault" "$lang" >"$work/$lang/out.txt"
  key=$(sed -n 's/^recovery_key=//p' "$work/$lang/out.txt")
  count=$(sed -n 's/^note_count=//p' "$work/$lang/out.txt")
  python3 - "$work/$lang/vault" "$OUT/$lang/bundle.zip" <<'PY'
import os, sys, zipfile
root, target = sys.argv[1], sys.argv[2]
with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as z:
    for folder, dirs, files in sorted(os.walk(root)):
        dirs.sort()
        for name in sorted(files):
            path = os.path.join(folder, name)
            z.write(path, os.path.relpath(path, root).replace(os.sep, "/"))
PY
  printf '{"lang":"%s","bundle_version":"%s","note_count":%s}\n' "$lang" "$VERSION" "$count" >"$OUT/$lang/demo_meta.json"
  echo "$lang recovery key: $key"
done
