#!/usr/bin/env bash
# Installs the system packages the build needs and, with --tests, what the tests need besides (a
# browser and Node.js for the editor's page). Idempotent; quick when all are present.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source
  # The editor's page script is bundled from its modules at build time
  esbuild
  # The plug-in on JUCE: audio devices, fonts and the X11 headers of its GUI modules
  libasound2-dev libfreetype-dev libfontconfig1-dev
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev libxrender-dev
  # The LV2 host test: lilv loads the built plug-in, lv2info describes it, lv2_validate (whose
  # checker is sordi's) validates its description
  liblilv-dev lilv-utils lv2-dev sordi
  # The editor: its page's server (Boost.Beast) and WebKitGTK, which our web-view program shows it in
  libboost-dev libwebkit2gtk-4.0-dev
  # The release check's HTTP(S) client; its tests' loopback server and certificate
  libcurl4-gnutls-dev python3 openssl
)
if [ "${1:-}" = "--tests" ]; then
  # The editor's page in a real browser, driven from Node.js
  packages+=(chromium)
  # The plug-in's editor in a real host: jalv under a virtual X display, JACK's dummy driver; the
  # virtual display also serves the page in the plug-in's own web view (webview_bench.mjs).
  # jalv.qt5 embeds an X11 editor only with Qt's X11 extras.
  packages+=(jalv xvfb xauth jackd2 libqt5x11extras5)
  # Real presses and drags on the page in that web view (the X server's test extension)
  packages+=(libxtst-dev)
  # The editor's squatter test brings up the loopback of a private network namespace
  packages+=(iproute2)
  # The engine compiled for another processor than the one it is tested on (ARM, as Apple's are)
  packages+=(g++-aarch64-linux-gnu)
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
else
  echo "setup: system packages present"
fi
