#!/usr/bin/env bash
# Installs the Debian packages Kelvadrome needs, asking apt only for what is
# missing. Safe to run again and again.
#   install-deps.sh play   building the game, its data and score server, and playing
#   install-deps.sh        all of that, plus testing and packaging checks
set -euo pipefail

play_packages=(
  # build
  g++ cmake make pkg-config
  libsdl1.2-compat-dev libsdl-image1.2-dev libsdl-mixer1.2-dev libsdl-net1.2-dev
  libfreetype-dev libgl-dev libglu1-mesa-dev zlib1g-dev libx11-dev libxrandr-dev
  # asset generator
  libcairo2-dev libturbojpeg0-dev libpng-dev libmp3lame-dev
  fonts-dejavu-core fonts-dejavu-extra fonts-roboto-unhinted fonts-lato
  # score server
  libasio-dev libsqlite3-dev libsodium-dev libpq-dev libsystemd-dev
  # playing: the web-page button's opener
  xdg-utils
  # the browser edition: emcc, Debian's sources of the libraries it lacks
  # (apt-get source unpacks with dpkg-source), and the game music rendered
  # (xmp) and encoded (oggenc) into a format browsers decode
  emscripten nodejs dpkg-dev xmp vorbis-tools
)
test_packages=(
  # tests
  googletest libgtest-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick libgl1-mesa-dri openbox
  # the frame probe: swaps seen through DAMAGE, pointer moved through XTest
  libxdamage-dev libxtst-dev
  curl sqlite3 openssl coreutils procps
  chromium
  # score server on PostgreSQL behind a balancer
  postgresql haproxy
  # reading the score server's metrics as a monitoring system would
  python3 python3-prometheus-client
  # packaging: dpkg-buildpackage from a clean checkout, and its checks
  build-essential debhelper dpkg-dev git desktop-file-utils appstream lintian file systemd
  # the replay type, as a file manager sees it
  shared-mime-info libfile-mimeinfo-perl
)

case "${1:-all}" in
  play) packages=("${play_packages[@]}") ;;
  all) packages=("${play_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: $0 [play|all]" >&2; exit 64 ;;
esac

# One query for the lot: a second ./run.sh should start the game at once.
# Packages dpkg has never heard of are not listed, and so count as missing.
installed=$(dpkg-query -W -f='${Package} ${db:Status-Status}\n' "${packages[@]}" 2>/dev/null |
            awk '$2 == "installed" { print $1 }' || true)
missing=()
for p in "${packages[@]}"; do
  if ! grep -qxF -- "$p" <<<"$installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=()
if [ "$(id -u)" -ne 0 ]; then SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -qq
"${SUDO[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
