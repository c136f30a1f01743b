#!/usr/bin/env bash
# Checks the layering that the targets promise, from the sources alone, before anything
# is built. The App's layers, lowest first (one line each in README.md):
#   utils < models < core < services < import/export < views < ui < main
# - core's neighbours config/, l10n/ and theme/ stand with core; ui/common/, the widget kit
#   the views draw with, stands just below views; the editor library folivane/ stands beside
#   core and includes or links nothing of App (app/);
# - a layer never includes a header of a higher one (an "#include" of one area's header in
#   another), and never links a higher one's target (any mention of it in its CMakeLists.txt);
# - utils/, models/, core/, services/ and folivane/{model,editor,layout}/ include no Qt
#   Widgets header and link no Qt Widgets;
# - only the network library (app/core/http/) includes or links Qt Network: the rest reach
#   it through core/http/net_plugin.h, so Qt Network loads on the first request;
# - no GoogleTest source under tests/ checks through Qt Test's QVERIFY/QCOMPARE/QTRY_*
#   (scripts/check-test-asserts.sh).
# tests/, bench/ and runner/ (the host) stand above every layer: they may include anything.
# A new folder under app/ must be given its layer below, or the check fails.
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

# Each area's layer: a higher number may depend on a lower one, never the other way round.
# "app" is app/ itself (the App library's entry point), which links every area.
layers='
utils 0
models 1
core 2
config 2
l10n 2
theme 2
folivane 2
services 3
import 4
export 4
ui/common 4.5
views 5
ui 6
main 7
app 8'

# Where a layer still reaches up, until the code moves: "<from> <to> <why>", <from> a path
# prefix of the including source or CMakeLists.txt, <to> a prefix of the included header
# (as written from app/) or of the linked target. An entry that no line needs any more
# fails the check, so the list only shrinks.
allowed='
app/utils/first_call/ Qt6::Widgets Qt PrintSupport needs Widgets; its stand-in carries the link, utils includes none
'

failures=0
report() {
  echo "layer check: $1" >&2
  shift
  printf '  %s\n' "$@" >&2
  failures=$((failures + 1))
}

# Every #include line of the given trees as "file:line:  path".
includes_of() {
  grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$@" |
    sed -E 's/^([^:]*:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1:  \2/'
}

# The Widgets headers are the ones Qt installs for the module: <QtWidgets/...>, <QtWidgets>
# and every class header of the QtWidgets folder (<QWidget>, <qwidget.h>, ...).
qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || true)
[ -d "$qt_headers/QtWidgets" ] || qt_headers=/usr/include/x86_64-linux-gnu/qt6
widgets_list=$(mktemp)
trap 'rm -f "$widgets_list" "$widgets_list.out"' EXIT
if [ -d "$qt_headers/QtWidgets" ]; then
  find "$qt_headers/QtWidgets" -maxdepth 1 -type f -printf '%f\n' >"$widgets_list"
fi

app_dirs=$(find app -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | paste -sd' ')
cmake_files=$(find app folivane -name CMakeLists.txt | sort)

# One awk pass over the include lines ("I<TAB>file:line:  path") and the CMakeLists.txt
# lines ("C<TAB>file:line:  text"); it prints "<rule><TAB><offending line>" for each
# breach, and "unused<TAB><entry>" for an allowance nothing needed.
{
  includes_of app folivane | sed 's/^/I\t/'
  for f in $cmake_files; do
    awk -v f="$f" '{ sub(/#.*/, ""); if ($0 ~ /[^[:space:]]/) print "C\t" f ":" NR ":  " $0 }' "$f"
  done
} | awk -F'\t' -v layers="$layers" -v allowed="$allowed" -v app_dirs="$app_dirs" \
  -v widgets_list="$widgets_list" -v cmake_files="$cmake_files" '
function area(p,   a, n) {
  if (p ~ /^folivane(\/|$)/) return "folivane"
  if (p !~ /^app\//) return ""
  n = split(p, a, "/")
  if (n < 3) return "app"
  if (a[2] == "ui" && a[3] == "common") return "ui/common"
  return a[2]
}
function normalise(p,   a, n, i, out, k) {
  n = split(p, a, "/"); k = 0
  for (i = 1; i <= n; i++) {
    if (a[i] == "." || a[i] == "") continue
    if (a[i] == ".." && k > 0) { k--; continue }
    out[++k] = a[i]
  }
  p = ""
  for (i = 1; i <= k; i++) p = p (i > 1 ? "/" : "") out[i]
  return p
}
# The source path an include names, or "" when it is none of ours.
function resolve(file, inc,   top, dir) {
  if (inc ~ /^\.\.?\//) {
    dir = file; sub(/\/[^\/]*$/, "", dir)
    return normalise(dir "/" inc)
  }
  if (inc ~ /^app\// || inc ~ /^folivane\//) return inc
  top = inc; sub(/\/.*/, "", top)
  if (inc ~ /\// && (top in is_app_dir)) return "app/" inc
  return ""
}
function widgets_refused(p) {
  return p ~ /^app\/(utils|models|core|services)\// || p ~ /^folivane\/(model|editor|layout)\//
}
function excused(from, to,   i) {
  for (i = 1; i <= n_allowed; i++)
    if (index(from, allow_from[i]) == 1 && index(to, allow_to[i]) == 1) { allow_used[i] = 1; return 1 }
  return 0
}
function breach(rule, line) { print rule "\t" line }
function unknown(a, where) {
  if (!(a in rank) && !(a in told)) { told[a] = 1; breach("unknown", "app/" a "/ (" where ")") }
}
BEGIN {
  n = split(layers, l, "\n")
  for (i = 1; i <= n; i++) if (split(l[i], w, " ") == 2) rank[w[1]] = w[2] + 0
  n = split(allowed, l, "\n")
  for (i = 1; i <= n; i++) {
    if (l[i] !~ /[^[:space:]]/) continue
    split(l[i], w, " "); n_allowed++
    allow_from[n_allowed] = w[1]; allow_to[n_allowed] = w[2]; allow_line[n_allowed] = l[i]
  }
  split(app_dirs, w, " "); for (i in w) is_app_dir[w[i]] = 1
  while ((getline h < widgets_list) > 0) widgets_header[h] = 1
  # Every target the App and the editor library define, with its area.
  n = split(cmake_files, files, "\n")
  for (i = 1; i <= n; i++) {
    dir = files[i]; sub(/\/CMakeLists\.txt$/, "", dir)
    while ((getline t < files[i]) > 0) {
      while (match(t, /(zd_add_area|zd_add_plugin_library|zd_add_first_call_library|add_library|add_executable)\([[:space:]]*[A-Za-z0-9_]+/)) {
        name = substr(t, RSTART, RLENGTH); sub(/.*\([[:space:]]*/, "", name)
        target_area[name] = area(dir "/x")
        t = substr(t, RSTART + RLENGTH)
      }
    }
    close(files[i])
  }
}
$1 == "I" {
  line = substr($0, 3); file = line; sub(/:[0-9]+:  .*/, "", file)
  inc = line; sub(/^[^ ]*  /, "", inc)
  from = area(file)
  if (from == "") next
  if (from != "folivane") unknown(from, "holds " file)
  if (widgets_refused(file) && (inc ~ /^QtWidgets(\/|$)/ || (inc !~ /\// && (inc in widgets_header)))) {
    if (!excused(file, inc)) breach("widgets", line)
  }
  target = resolve(file, inc)
  if (target == "") next
  to = area(target)
  if (to == from) next
  if (from == "folivane") { if (to != "folivane") breach("folivane", line); next }
  unknown(to, "included by " file)
  if ((from in rank) && (to in rank) && rank[to] > rank[from]) {
    shown = target; sub(/^app\//, "", shown)
    if (!excused(file, shown)) breach("include", line "  (" from " -> " to ")")
  }
  next
}
$1 == "C" {
  line = substr($0, 3); file = line; sub(/:[0-9]+:  .*/, "", file)
  text = line; sub(/^[^ ]*  /, "", text)
  from = area(file)
  if (widgets_refused(file) && text ~ /Qt6?::Widgets|Qt6Widgets/) {
    if (!excused(file, "Qt6::Widgets")) breach("widgets-link", line)
  }
  n = split(text, tok, /[^A-Za-z0-9_]+/)
  for (i = 1; i <= n; i++) {
    t = tok[i]
    if (!(t in target_area)) continue
    to = target_area[t]
    if (to == from || to == "") continue
    if (from == "folivane") { breach("folivane-link", line); break }
    if ((from in rank) && (to in rank) && rank[to] > rank[from] && !excused(file, t))
      breach("link", line "  (" from " -> " to ": " t ")")
  }
  next
}
END {
  for (i = 1; i <= n_allowed; i++) if (!allow_used[i]) print "unused\t" allow_line[i]
}' >"$widgets_list.out"

rule_text() {
  case "$1" in
    unknown) echo "these folders of app/ stand in no layer; give each its place in scripts/check-layers.sh:" ;;
    folivane) echo "folivane/ must not include App headers (app/):" ;;
    folivane-link) echo "folivane/ must not link App targets:" ;;
    include) echo "a layer must not include a higher layer's header (utils < models < core < services < import/export < views < ui < main):" ;;
    link) echo "a layer must not link a higher layer's target (utils < models < core < services < import/export < views < ui < main):" ;;
    widgets) echo "utils/, models/, core/, services/ and folivane/{model,editor,layout}/ must not include Qt Widgets:" ;;
    widgets-link) echo "utils/, models/, core/, services/ and folivane/{model,editor,layout}/ must not link Qt Widgets:" ;;
    unused) echo "these allowances in scripts/check-layers.sh excuse nothing any more; remove them:" ;;
  esac
}
for rule in unknown folivane folivane-link include link widgets widgets-link unused; do
  mapfile -t lines < <(awk -F'\t' -v r="$rule" '$1 == r { print $2 }' "$widgets_list.out")
  if [ ${#lines[@]} -gt 0 ]; then
    report "$(rule_text "$rule")" "${lines[@]}"
  fi
done
rm -f "$widgets_list.out"

# --- Qt Network only inside the network library ---------------------------------------------------
if [ -d app/core ]; then
  net=$(grep -rnE '#[[:space:]]*include[[:space:]]*[<"](QtNetwork/|QNetwork|QCoro/QCoroNetwork|QSslSocket|QTcpSocket)|Qt6?::Network|QCoro6?::Network' \
    --include='*.h' --include='*.cpp' --include=CMakeLists.txt app/core | grep -v '^app/core/http/' || true)
  if [ -n "$net" ]; then
    mapfile -t lines <<<"$net"
    report "app/core/ areas reach Qt Network only through core/http/net_plugin.h:" "${lines[@]}"
  fi
fi

# --- tests report their checks to GoogleTest ------------------------------------------------------
if ! bash scripts/check-test-asserts.sh; then
  failures=$((failures + 1))
fi

if [ "$failures" -gt 0 ]; then
  echo "layer check failed: $failures rule(s) broken; move the code to a layer that may depend on it." >&2
  exit 1
fi
