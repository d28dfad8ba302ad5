# Shared by ./scripts/run and ./scripts/test: install what is missing, build.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${BUILD_DIR:-$ROOT/build}"
export CCACHE_BASEDIR="$ROOT"
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/ccache}"

# Debian packages the build and the running app need.
BUILD_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config git
  libgtk-3-dev libwebkit2gtk-4.1-dev libcurl4-openssl-dev
  libyaml-cpp-dev libtomlplusplus-dev libssl-dev libargon2-dev
  libxcb1-dev libxcb-randr0-dev libxcb-shm0-dev libxcb-xtest0-dev libxcb-keysyms1-dev libxcb-xfixes0-dev libxcb-xkb-dev
  libwayland-dev libwayland-bin wayland-protocols libgbm-dev libpng-dev libdeflate-dev zlib1g-dev libbrotli-dev procps
  libspdlog-dev libfmt-dev libcli11-dev libasio-dev
  nodejs npm
  # the page's own texts use emoji (icons, flags, ratings)
  fonts-noto-color-emoji
)

# Further packages the tests need.
TEST_PACKAGES=(
  libgtest-dev libgmock-dev libcpp-httplib-dev libbenchmark-dev
  xvfb xauth openbox xdotool xclip x11-xserver-utils dbus dbus-x11
  chromium python3 python3-argon2 python3-cryptography
  sway xwayland imagemagick
)

# Installs the packages that are not installed yet (nothing when all are).
ensure_packages() {
  local missing=() p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      # node may come from outside Debian's archive; take any working one
      if [[ "$p" == nodejs || "$p" == npm ]] && command -v "${p/nodejs/node}" >/dev/null 2>&1; then
        continue
      fi
      missing+=("$p")
    fi
  done
  if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    local sudo=""
    [[ $(id -u) -eq 0 ]] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
  fi
}

# Installs the web UI's npm packages when the lock file changed.
ensure_ui_packages() {
  [[ -f "$ROOT/ui/package-lock.json" ]] || return 0
  local stamp="$ROOT/ui/node_modules/.lock-stamp"
  if [[ ! -f "$stamp" ]] || ! cmp -s "$ROOT/ui/package-lock.json" "$stamp"; then
    (cd "$ROOT/ui" && npm ci --no-audit --no-fund --loglevel=error)
    cp "$ROOT/ui/package-lock.json" "$stamp"
  fi
}

# BUILD_TARGET set: builds only that target.
configure_and_build() {
  cmake -S "$ROOT" -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
  local jobs
  jobs=$(nproc)
  cmake --build "$BUILD_DIR" -j "$jobs" ${BUILD_TARGET:+--target "$BUILD_TARGET"}
}
