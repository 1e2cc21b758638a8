#!/usr/bin/env bash
# Installs every Debian package the build, the launcher and the tests need.
# Idempotent: asks apt only for what is missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config openssl python3 zip unzip libarchive-tools curl
  qt6-base-dev qt6-base-private-dev qt6-declarative-dev qt6-declarative-dev-tools qt6-svg-dev
  qml6-module-qtqml qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-layouts
  qml6-module-qtquick-dialogs qml6-module-qtquick-window qml6-module-qtqml-workerscript
  qml6-module-qtquick-templates qml6-module-qt-labs-folderlistmodel
  qcoro-qt6-dev qtkeychain-qt6-dev
  libcurl4-openssl-dev libssl-dev zlib1g-dev nlohmann-json3-dev libplist-dev
  libutf8proc-dev libmd4c-dev libexpat1-dev libxcb1-dev
  qt6-translations-l10n
  # The tests only; libzip writes their game packages (the launcher reads ZIP with its own reader).
  libgtest-dev libgmock-dev libcpp-httplib-dev libzip-dev
  # 7z packs the tests' packages as makers do (beside zip, bsdtar and Python).
  p7zip-full
  # The tests' remote pictures are written as players' tools write them: cjpeg and jpegtran,
  # ImageMagick, exiftool (with a free sRGB profile to embed), pngcrush, zopflipng, qrencode and
  # gifsicle.
  libjpeg-turbo-progs imagemagick libimage-exiftool-perl icc-profiles-free pngcrush zopfli qrencode gifsicle
  gnome-keyring dbus dbus-x11 xvfb xauth libgl1-mesa-dri fonts-noto-cjk
  locales
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The download texts are checked under a locale with a decimal comma; Debian ships the
# locale's sources only, so it is generated once.
if ! locale -a 2>/dev/null | grep -qix 'de_DE\.utf-\?8'; then
  echo "Generating the de_DE.UTF-8 locale"
  if grep -q '^# *de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    "${sudo_cmd[@]}" sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen; then
    echo 'de_DE.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${sudo_cmd[@]}" locale-gen >/dev/null
fi
