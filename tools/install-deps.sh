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
  libx11-dev libxext-dev libxfixes-dev libasound2-dev libudev-dev libpixman-1-dev
  # typed keysyms become characters, keys are placed on the US layout
  libxkbcommon-dev
  xdg-utils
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
  # an outside client of the streams the program serves over HTTP
  curl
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

missing=()
for p in "${packages[@]}"; do
  [[ "$p" == \#* ]] && continue
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
  if command -v sudo >/dev/null 2>&1; then
    sudo_cmd=(sudo)
  else
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
