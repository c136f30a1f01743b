#!/usr/bin/env bash
# Checks the layering that the targets promise, from the sources alone, before anything
# is built:
#   - the editor library (folivane/) includes nothing of App (app/) and links no App target;
#   - no core area (app/core/<area>/) includes a Qt Widgets header or links Qt Widgets;
#   - only the network library (app/core/http/) includes or links Qt Network: the rest reach
#     it through core/http/net_plugin.h, so Qt Network loads on the first request;
#   - no GoogleTest source under tests/ checks through Qt Test's QVERIFY/QCOMPARE/QTRY_*
#     (scripts/check-test-asserts.sh).
# Prints every offending line and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

failures=0
report() {
  echo "layer check: $1" >&2
  shift
  printf '  %s\n' "$@" >&2
  failures=$((failures + 1))
}

# Every #include line of the given tree as "file:line:  path".
includes_of() {
  grep -rnE --include='*.h' --include='*.hpp' --include='*.cpp' --include='*.cc' \
    '^[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]' "$1" |
    sed -E 's/^([^:]*:[0-9]+):[[:space:]]*#[[:space:]]*include[[:space:]]*[<"]([^">]*)[">].*/\1:  \2/'
}

# --- folivane/ includes nothing of app/ ------------------------------------------------------
# App headers are included relative to app/ ("core/...", "utils/...") or as "app/...";
# a folivane source may also reach one through a relative path.
app_dirs=$(find app -mindepth 1 -maxdepth 1 -type d -printf '%f\n' | sort | paste -sd'|')
bad=()
while IFS= read -r line; do
  [ -z "$line" ] && continue
  file=${line%%:*}
  path=${line##*:  }
  resolved=$path
  if [[ "$path" == ../* ]]; then
    resolved=$(realpath -m --relative-to=. "$(dirname "$file")/$path")
  fi
  if [[ "$path" =~ ^app/ ]] || [[ "$path" =~ ^($app_dirs)/ ]] || [[ "$resolved" =~ ^app/ ]]; then
    bad+=("$line")
  fi
done < <(includes_of folivane)
if [ ${#bad[@]} -gt 0 ]; then
  report "folivane/ must not include App headers (app/):" "${bad[@]}"
fi
links=$(grep -rnE 'target_link_libraries.*(\bzd_[a-z_]+\b|\bzodozad_app\b)' --include=CMakeLists.txt folivane || true)
if [ -n "$links" ]; then
  mapfile -t lines <<<"$links"
  report "folivane/ must not link App targets:" "${lines[@]}"
fi

# --- no core area includes Qt Widgets -----------------------------------------------------------
# The Widgets headers are the ones Qt installs for the module: <QtWidgets/...>, <QtWidgets>
# and every class header of the QtWidgets folder (<QWidget>, <qwidget.h>, ...).
qt_headers=$(qtpaths6 --query QT_INSTALL_HEADERS 2>/dev/null || true)
[ -d "$qt_headers/QtWidgets" ] || qt_headers=/usr/include/x86_64-linux-gnu/qt6
declare -A widgets_header=()
if [ -d "$qt_headers/QtWidgets" ]; then
  while IFS= read -r name; do
    widgets_header[$name]=1
  done < <(find "$qt_headers/QtWidgets" -maxdepth 1 -type f -printf '%f\n')
fi
if [ -d app/core ]; then
  bad=()
  while IFS= read -r line; do
    [ -z "$line" ] && continue
    path=${line##*:  }
    if [[ "$path" =~ ^QtWidgets(/|$) ]] || { [[ "$path" != */* ]] && [ -n "${widgets_header[$path]:-}" ]; }; then
      bad+=("$line")
    fi
  done < <(includes_of app/core)
  if [ ${#bad[@]} -gt 0 ]; then
    report "app/core/ areas must not include Qt Widgets:" "${bad[@]}"
  fi
  links=$(grep -rnE 'Qt6?::Widgets|Qt6?Widgets' --include=CMakeLists.txt app/core || true)
  if [ -n "$links" ]; then
    mapfile -t lines <<<"$links"
    report "app/core/ areas must not link Qt Widgets:" "${lines[@]}"
  fi
fi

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
