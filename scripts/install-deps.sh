#!/usr/bin/env bash
# Installs the Debian packages that building and testing Tarnwick need.
# Only missing packages are installed; runs as root (CI) or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  qt6-base-dev xvfb xauth imagemagick python3-pyftpdlib
  libssl-dev      # FTP over TLS
  zlib1g-dev      # setup's compressed distribution files
  desktop-file-utils  # setup's tests validate the desktop entries it writes
  openssl python3-openssl  # the test servers' certificates, pyftpdlib's TLS
  shared-mime-info adwaita-icon-theme
  libglib2.0-bin  # gio: tests start our desktop shortcuts as a desktop would
  python3-xlib    # the process test closes tarn's window as a window manager would
  librsvg2-bin    # rsvg-convert: the icon's PNG sizes
  dpkg-dev file   # cpack's Debian package: dpkg-shlibdeps, and file to find the binaries
  lintian appstream desktop-file-utils  # the package test's checkers
  libssh-dev      # SFTP: the SSH library the client side is built on
  openssh-server  # the real SSH server the SFTP tests run against (tests/support/sshd.sh)
  openssh-client  # OpenSSH's sftp and ssh-keygen: the test keys, and a check of that server
  python3-paramiko  # the scriptable hostile SSH/SFTP server (tests/support/hostile_sftp_server.py)
  lftp            # the benchmarks' comparison client, for FTP and SFTP
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq
"${as_root[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}" </dev/null
