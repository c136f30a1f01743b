#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the application need,
# then the npm packages pinned in third_party/npm and the icon font faces made from them.
# Idempotent: when everything is present it only checks and prints nothing.
set -euo pipefail
ROOT="$(cd "$(dirname "$0")/.." && pwd)"

PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git mold
  qt6-base-dev qt6-base-dev-tools libqt6test6 qt6-svg-dev libqt6svg6 libqt6svgwidgets6
  qt6-image-formats-plugins qt6-qpa-plugins libqt6opengl6-dev libgl-dev libxkbcommon-dev
  qcoro-qt6-dev
  libssl-dev libargon2-dev nlohmann-json3-dev qtkeychain-qt6-dev libicu-dev
  dbus-bin python3-dbusmock dunst faketime
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev libgumbo-dev zlib1g-dev
  libx11-dev libfontconfig-dev xvfb xauth xclip xdotool x11-utils imagemagick curl iproute2
  fonts-noto-core fonts-dejavu-core fonts-noto-cjk fonts-noto-color-emoji fonts-noto-mono fonts-liberation2 fonts-inter
  fonts-symbola fonts-urw-base35 fonts-jetbrains-mono
  john-data
  python3-fonttools python3-brotli
  librsvg2-dev qt6-declarative-dev libpng-dev
  libtesseract-dev tesseract-ocr-eng tesseract-ocr-chi-sim tesseract-ocr-deu hershey-fonts-data
  qt6-webengine-dev libqt6webenginecore6-bin chromium
  dbus gnome-keyring libsecret-tools
  poppler-utils libpoppler-cpp-dev cmark-gfm python3-yaml unzip zip qt6-translations-l10n
  libquazip1-qt6-dev libdeflate-dev zstd libcairo2-dev python3-docx libheif-dev libheif1 libreoffice-writer-nogui
  libharfbuzz-dev
  libhttp-parser-dev
  apache2-bin apache2-utils
  libavahi-client-dev avahi-daemon
)
# npm comes with the machine's Node.js when it has one; Debian's own otherwise.
command -v npm >/dev/null 2>&1 || PACKAGES+=(npm)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q >/dev/null
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

# The icon font: npm installs the exact version package-lock.json names (its checksum checked,
# no install scripts run) into third_party/npm/node_modules.
NPM_DIR="$ROOT/third_party/npm"
FONT_PACKAGE="$NPM_DIR/node_modules/@material-symbols/font-400"
wanted=$(sed -n 's|.*"@material-symbols/font-400": *"\([^"]*\)".*|\1|p' "$NPM_DIR/package.json" | head -n 1)
have=$(sed -n 's|^ *"version": *"\([^"]*\)".*|\1|p' "$FONT_PACKAGE/package.json" 2>/dev/null | head -n 1 || true)
mathjax_have=$(sed -n 's|^ *"version": *"\([^"]*\)".*|\1|p' "$NPM_DIR/node_modules/mathjax-full/package.json" 2>/dev/null | head -n 1 || true)
mermaid_have=$(sed -n 's|^ *"version": *"\([^"]*\)".*|\1|p' "$NPM_DIR/node_modules/mermaid/package.json" 2>/dev/null | head -n 1 || true)
# The agent API's acceptance test speaks to the application through the MCP client library.
mcp_have=$(sed -n 's|^ *"version": *"\([^"]*\)".*|\1|p' "$NPM_DIR/node_modules/@modelcontextprotocol/sdk/package.json" 2>/dev/null | head -n 1 || true)
if [ "$have" != "$wanted" ] || [ "$mathjax_have" != "3.2.2" ] || [ "$mermaid_have" != "11.12.2" ] || [ "$mcp_have" != "1.32.3" ] \
    || [ ! -x "$NPM_DIR/node_modules/.bin/esbuild" ] || [ ! -e "$NPM_DIR/node_modules/.bin/mmdc" ]; then
  echo "Installing npm packages of third_party/npm"
  # The diagram command-line tool drives Debian's chromium: its browser download is skipped.
  (cd "$NPM_DIR" && PUPPETEER_SKIP_DOWNLOAD=1 npm ci --ignore-scripts --no-audit --no-fund --loglevel=error >/dev/null)
fi

# Qt 6.4 cannot set the variable font's FILL axis: make a static outlined and a static filled
# face (Debian's Python, which has fontTools). Remade when the font or the script changes.
FACES_DIR="$NPM_DIR/generated"
SOURCE_FONT="$FONT_PACKAGE/material-symbols-outlined.woff2"
stamp=$(cat "$SOURCE_FONT" "$ROOT/scripts/make-icon-fonts.py" "$ROOT/scripts/font_files.py" | sha256sum | cut -d' ' -f1)
if [ "$(cat "$FACES_DIR/stamp" 2>/dev/null || true)" != "$stamp" ] \
    || [ ! -f "$FACES_DIR/MaterialSymbolsOutlined.ttf" ] || [ ! -f "$FACES_DIR/MaterialSymbolsOutlinedFilled.ttf" ]; then
  echo "Making the icon font faces in third_party/npm/generated"
  /usr/bin/python3 "$ROOT/scripts/make-icon-fonts.py" "$SOURCE_FONT" "$FACES_DIR"
  echo "$stamp" > "$FACES_DIR/stamp"
fi
# The font's licence goes with the faces.
cmp -s "$FONT_PACKAGE/LICENSE" "$FACES_DIR/LICENSE" || cp "$FONT_PACKAGE/LICENSE" "$FACES_DIR/LICENSE"
