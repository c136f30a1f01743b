#!/usr/bin/env bash
# Checks that no GoogleTest source under tests/ checks through Qt Test's macros. QVERIFY,
# QCOMPARE and the retrying QTRY_* report to Qt Test's own result log, which a GoogleTest
# executable never reads: a failed check, or a wait that timed out, still counts as a pass.
# Use EXPECT_*/ASSERT_* and test::waitUntil (tests/support/wait_until.h) instead.
# A GoogleTest source is one that includes gtest or gmock; the headers under tests/ are
# included by such sources and are checked too. Comments are not looked at.
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=${1:-tests}

bad=()
while IFS= read -r -d '' file; do
  case "$file" in
    *.h | *.hpp) ;;
    *) grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]g(test|mock)/' "$file" || continue ;;
  esac
  while IFS= read -r line; do
    [ -n "$line" ] && bad+=("$file:$line")
  done < <(sed -E 's://.*$::' "$file" | grep -nE '\bQ(TRY_[A-Z_]+|VERIFY[A-Z0-9_]*|COMPARE[A-Z_]*)[[:space:]]*\(' || true)
done < <(find "$root" -type f \( -name '*.cpp' -o -name '*.cc' -o -name '*.h' -o -name '*.hpp' \) -print0 | sort -z)

if [ ${#bad[@]} -gt 0 ]; then
  echo "test check: Qt Test macros in GoogleTest sources report nothing to GoogleTest;" >&2
  echo "  use EXPECT_*/ASSERT_* and test::waitUntil (tests/support/wait_until.h):" >&2
  printf '  %s\n' "${bad[@]}" >&2
  exit 1
fi
