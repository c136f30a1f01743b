#!/usr/bin/env bash
# The text check (scripts/check-texts.py) on small scratch trees: each planted text fails it,
# the table's own reads and non-texts pass, and the list of files still to move only shrinks.
set -euo pipefail
script="$1/scripts/check-texts.py"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
fails=0

run() { # expected-status name content [listed-file]
  local expected="$1" name="$2" content="$3" listed="${4:-}"
  rm -rf "$scratch/t" && mkdir -p "$scratch/t/app/views" "$scratch/t/scripts"
  printf '%s\n' "$content" > "$scratch/t/app/views/screen.cpp"
  [ -n "$listed" ] && printf '%s\n' "$listed" > "$scratch/t/scripts/texts-to-move.txt"
  local status=0
  python3 "$script" "$scratch/t" > "$scratch/out" 2>&1 || status=$?
  if [ "$status" != "$expected" ]; then
    echo "FAIL $name: exit $status, expected $expected"; cat "$scratch/out"; fails=$((fails + 1))
  else
    echo "ok   $name"
  fi
}

run 1 "tr call" 'button->setText(tr("Save"));'
run 1 "QObject::tr call" 'throw StateError(QObject::tr(message));'
run 1 "QObject::tr with a literal" 'auto *t = new QLabel(QObject::tr("Re-lay out"), dialog);'
run 1 "literal to setText" 'label->setText(QStringLiteral("Saved"));'
run 1 "literal tooltip" 'b->setToolTip(u"Close");'
run 1 "literal in a message box" 'QMessageBox::warning(this, title, QStringLiteral("Disk full"));'
run 1 "literal button" 'auto *b = new QPushButton(QStringLiteral("OK"), this);'
run 1 "wording picked in place" 'l->setText(S::pick(a, b, c));'
run 1 "Chinese literal" 'l->setText(QStringLiteral("保存"));'
run 0 "a key of the table" 'l->setText(S::current().btn_save());'
run 0 "no letters" 'l->setText(QStringLiteral("×")); n->setText(QStringLiteral("12 / 40"));'
run 0 "an object name" 'w->setObjectName(QStringLiteral("saveButton"));'
run 0 "a comment" '// setText(tr("old"))'
run 0 "a listed file" 'label->setText(tr("Save"));' 'app/views/screen.cpp'
run 1 "a listed file that holds no texts any more" 'l->setText(S::current().btn_save());' 'app/views/screen.cpp'

[ "$fails" = 0 ] || { echo "$fails case(s) failed"; exit 1; }
