#!/usr/bin/env bash
# Installs every system package the project needs (Debian 12). Safe to re-run: when everything
# is already there it changes nothing and asks no registry.
set -euo pipefail

packages=(
  # build
  build-essential cmake ninja-build pkg-config clang-format
  # fuzzing the file readers (libFuzzer and the sanitizer runtimes of clang)
  clang libclang-rt-14-dev
  # libraries
  qtbase5-dev qtmultimedia5-dev qtwebengine5-dev libqt5svg5-dev
  libkissfft-dev nlohmann-json3-dev libssl-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libgtest-dev googletest
  # audio made at test time, demo rendering, piano samples
  fluidsynth fluid-soundfont-gm timgm6mb-soundfont sox libsox-fmt-all ffmpeg
  # playback: the Qt audio plugins, and a sound server with a null sink for the playback test
  libqt5multimedia5-plugins pulseaudio pulseaudio-utils
  # quality benches only (training never hears these instruments) and the beat peer
  timidity freepats aubio-tools
  # training and reference checks (run on /usr/bin/python3)
  python3-torch python3-numpy python3-mido python3-mir-eval
  # checks of the written MusicXML: the XML linter and a notation program that reads it
  libxml2-utils musescore3
  # the server tests: the fake server's cipher and its test certificate
  python3-cryptography openssl
  # headless windows, and one font so that the editor's labels draw the same everywhere
  xvfb xauth fonts-dejavu-core
  # reading the printed sheet music in the tests
  poppler-utils
  # screenshots of the X screen in the windowed end-to-end test (import)
  imagemagick
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# The sheet-music renderer is installed from npm at build time. A machine whose node and npm came
# from elsewhere keeps them; otherwise Debian's packages bring both.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
