#!/usr/bin/env bash
# Installs the Debian packages the build, the program and the tests need.
# Runs apt only when something is missing, so a prepared machine pays nothing.
set -euo pipefail

packages=(
  # build and run; clang-format holds the sources to the house style
  build-essential cmake ninja-build ccache pkg-config clang-format
  libjpeg62-turbo-dev libpng-dev zlib1g-dev libopenjp2-7-dev libraw-dev liblcms2-dev
  # Windows metafiles are drawn in a separate helper process: standard ones
  # by libwmf, enhanced ones through libemf2svg and librsvg onto cairo; the
  # helper confines itself with a seccomp filter
  libwmf-dev libemf2svg-dev librsvg2-dev libcairo2-dev libseccomp-dev
  libcurl4-openssl-dev libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
  libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2
  # text is shaped by HarfBuzz and put in display order by FriBidi; the
  # faces fontconfig lends for Chinese, Japanese, Korean, Devanagari and
  # Thai, which DejaVu lacks (WenQuanYi Micro Hei is the smallest CJK face)
  libharfbuzz-dev libfribidi-dev fonts-wqy-microhei fonts-lohit-deva fonts-tlwg-loma-ttf
  libx11-dev libxext-dev libxtst-dev libxfixes-dev libasound2-dev libudev-dev libpixman-1-dev
  # typed keysyms become characters, keys are placed on the US layout
  libxkbcommon-dev
  # scanners through SANE and cameras through libgphoto2, for the still-image
  # device manager: the headers give the calls' types, the libraries are
  # loaded at run time; libgphoto2-6 carries the directory driver (a folder
  # as a camera) and libsane1 the test backend the tests list
  libgphoto2-dev libsane-dev libgphoto2-6 libsane1
  xdg-utils
  # MIDI alarm sounds, rendered by fluidsynth on a General MIDI sound font
  # (TimGM6mb is the small one; Debian points sounds/sf2/default-GM.sf2 at it)
  libfluidsynth-dev timgm6mb-soundfont
  # the SMB network of the folder picker and navigator (workgroups, servers,
  # shares) through libsmbclient, which the helper vorix-smb-list loads by
  # name at its first request (the program itself never loads it); the
  # headers give the helper the calls' types
  libsmbclient-dev
  # tests
  libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils x11-xkb-utils xcompmgr xclip openbox
  imagemagick ffmpeg netpbm libtiff-tools libjpeg-turbo-progs unrtf xdg-user-dirs
  python3 python3-aiosmtpd python3-pyftpdlib python3-openssl msmtp ghostscript
  libvips-tools liblcms2-utils icc-profiles-free libgs-common libimage-exiftool-perl
  python3-pil pngcheck icoutils
  # HarfBuzz's own renderer, the measure of shaped text
  libharfbuzz-bin
  # enhanced metafiles written by an outside library, and drawn by librsvg's own tool
  libemf-dev emf2svg librsvg2-bin
  # the files the metafile helper opens, seen from outside it
  strace
  # an outside client of the streams the program serves over HTTP
  curl
  # a real SMB server on loopback (smbd, smbpasswd) and its own client, for
  # the network folder's tests
  samba smbclient
  # giflib's own reader (giftext), stricter about GIF blocks than netpbm
  giflib-tools
  # the JPEG 2000, camera RAW, PostScript and PDF oracles
  libopenjp2-tools libraw-bin qpdf poppler-utils
  # the package made from the install target, and the in-process libvips timing
  dpkg-dev desktop-file-utils lintian libvips-dev
  # DV camcorders on FireWire: loaded at run time, optional for the program;
  # the tests load them when present
  libraw1394-11 libavc1394-0 libiec61883-0
)

# The packages to check may be given instead (VORIX_DEPS_PACKAGES, names
# separated by spaces), as the lock test does with a name no archive has.
if [ -n "${VORIX_DEPS_PACKAGES:-}" ]; then
  read -r -a packages <<<"$VORIX_DEPS_PACKAGES"
fi

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
# The package tool to run, apt-get unless VORIX_APT_GET names another (a
# stand-in that needs no root, for the lock test).
apt_get=${VORIX_APT_GET:-apt-get}
sudo_cmd=()
if [ -n "${VORIX_APT_GET:-}" ]; then
  :
elif [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive

# Another package manager (a desktop's automatic updates at first boot,
# unattended-upgrades, a second apt) may hold apt's and dpkg's locks for
# minutes. We wait for it, up to a bound (VORIX_APT_LOCK_WAIT seconds), and
# say what we wait for, instead of failing at once.
lock_wait=${VORIX_APT_LOCK_WAIT:-600}
deadline=$((SECONDS + lock_wait))
# The lock files, apt's and dpkg's own unless VORIX_APT_LISTS_LOCKS and
# VORIX_DPKG_LOCKS name others (paths separated by spaces).
read -r -a lists_locks <<<"${VORIX_APT_LISTS_LOCKS:-/var/lib/apt/lists/lock}"
read -r -a dpkg_locks <<<"${VORIX_DPKG_LOCKS:-/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/cache/apt/archives/lock}"

# "name (pid N)" of a process holding a lock (flock or fcntl) on the file,
# from the kernel's table, or nothing.
lock_holder() {
  local file=$1 dev ino key
  [ -e "$file" ] || return 0
  read -r dev ino < <(stat -L -c '%d %i' "$file") || return 0
  # /proc/locks names the file as major:minor:inode, the numbers in hex.
  key=$(printf '%02x:%02x:%d' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00))) "$ino")
  # A line with "->" is a process waiting for the lock, not holding it.
  awk -v key="$key" '$2 != "->" { for (i = 2; i <= NF; i++) if ($i == key) { print $(i - 1); exit } }' \
    /proc/locks 2>/dev/null | while read -r pid; do
    echo "$(cat "/proc/$pid/comm" 2>/dev/null || echo "process") (pid $pid)"
  done || true
}

# Waits until no process holds any of the files' locks; false once the
# bound has passed.
wait_for_locks() {
  local told="" holder file
  while :; do
    holder=""
    for file in "$@"; do
      holder=$(lock_holder "$file")
      [ -n "$holder" ] && break
    done
    [ -z "$holder" ] && return 0
    if ((SECONDS >= deadline)); then
      echo "Gave up after ${lock_wait}s: $file is still held by $holder." >&2
      return 1
    fi
    if [ "$told" != "$holder $file" ]; then
      echo "Waiting for $holder to release $file (up to $((deadline - SECONDS))s more)..." >&2
      told="$holder $file"
    fi
    sleep 2
  done
}

# Runs apt-get once the locks are free. The other manager may take them
# again between our look and apt's: apt waits for dpkg's lock itself
# (DPkg::Lock::Timeout), and a run that failed while a lock was taken is
# tried again within the bound.
apt_with_locks() {
  local locks=("${lists_locks[@]}" "${dpkg_locks[@]}")
  while :; do
    wait_for_locks "${locks[@]}" || return 1
    local status=0 busy="" file
    "${sudo_cmd[@]}" "$apt_get" -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 0)) "$@" ||
      status=$?
    [ "$status" -eq 0 ] && return 0
    for file in "${locks[@]}"; do
      [ -n "$(lock_holder "$file")" ] && busy=1
    done
    if [ -z "$busy" ] || ((SECONDS >= deadline)); then
      return $status
    fi
    echo "apt-get found its lock taken; trying again." >&2
  done
}

apt_with_locks update -qq
apt_with_locks install -y -qq --no-install-recommends "${missing[@]}"
