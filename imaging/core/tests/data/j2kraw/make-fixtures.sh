#!/bin/bash
# Makes the JPEG 2000, camera RAW and raw pixel test pictures of this folder
# with outside tools, next to the reference pictures the tests compare them
# with. Run it here; commit its output. (The pictures are small, so the
# code streams have 3 resolution levels, not the default 6.)
# Needs libopenjp2-tools, netpbm, imagemagick, python3-pil, libraw-bin and
# libimage-exiftool-perl.
set -e
cd "$(dirname "$0")"
rm -f ./*.jp2 ./*.j2k ./*.p?m ./*.raw ./*.rgb ./*.bgr ./*.cmyk ./*.dng ./*.crw ./*.txt

# References: a 16 x 12 picture of colour blocks of 2 x 2 pixels (so that
# chroma at half resolution loses nothing), its gray form, a 12-bit gray
# ramp, and the planes of the picture in YCbCr (chroma halved both ways)
# and as signed 8-bit gray.
/usr/bin/python3 - <<'PY'
from PIL import Image
w, h = 16, 12
colors = [(230, 30, 40), (20, 200, 60), (30, 40, 220), (250, 250, 250), (10, 10, 10), (200, 180, 40),
          (120, 60, 200), (60, 200, 210), (128, 128, 128)]
img = Image.new("RGB", (w, h))
for y in range(h):
    for x in range(w):
        img.putpixel((x, y), colors[(x // 2 + (y // 2) * 3) % len(colors)])
img.save("ref-rgb.ppm")
img.convert("L").save("ref-gray.pgm")
rgba = img.convert("RGBA")
rgba.putalpha(Image.linear_gradient("L").resize((w, h)))
rgba.save("pillow-rgba.jp2")
img.save("pillow-lossy.jp2", irreversible=True, quality_mode="rates", quality_layers=[8])
img.save("pillow-rgb.j2k")
# YCbCr (the JFIF full-range conversion), chroma averaged over 2 x 2.
ycc = img.convert("YCbCr")
Y, Cb, Cr = ycc.split()
with open("sub420.raw", "wb") as f:
    f.write(Y.tobytes())
    f.write(Cb.resize((w // 2, h // 2), Image.NEAREST).tobytes())
    f.write(Cr.resize((w // 2, h // 2), Image.NEAREST).tobytes())
# 12-bit gray: a ramp over the whole range, written as a 16-bit PGM of
# maximum 4095.
ramp = bytearray()
with open("ref-gray12.pgm", "wb") as f:
    f.write(b"P5\n16 12\n4095\n")
    for y in range(h):
        for x in range(w):
            v = (y * w + x) * 4095 // (w * h - 1)
            f.write(bytes([v >> 8, v & 255]))
# Signed 8-bit gray: the gray picture minus 128, as two's complement.
g = img.convert("L").tobytes()
with open("signed.raw", "wb") as f:
    f.write(bytes((v - 128) & 255 for v in g))
PY
opj_compress -i ref-rgb.ppm -o opj-rgb.jp2 -n 3 >/dev/null
opj_compress -i ref-rgb.ppm -o opj-rgb.j2k -n 3 >/dev/null
opj_compress -i ref-gray.pgm -o opj-gray.jp2 -n 3 >/dev/null
opj_compress -i ref-gray12.pgm -o opj-gray12.j2k -n 3 >/dev/null
opj_compress -i sub420.raw -o opj-sub420.j2k -F 16,12,3,8,u@1x1:2x2:2x2 -n 3 >/dev/null
opj_compress -i signed.raw -o opj-signed.j2k -F 16,12,1,8,s -n 3 >/dev/null
rm -f sub420.raw signed.raw

# Raw pixels as ImageMagick writes them: interleaved and planar RGB and
# BGR, planar CMYK, and 16-bit interleaved and planar RGB (little-endian).
convert ref-rgb.ppm -depth 8 rgb:im.rgb
convert ref-rgb.ppm -depth 8 bgr:im.bgr
convert ref-rgb.ppm -depth 8 -interlace plane rgb:im-planar.rgb
# (ImageMagick writes "bgr:" planes in red, green, blue order, so the blue
# first planes are the separated channels in reverse.)
convert ref-rgb.ppm -separate -reverse -depth 8 gray:im-planar.bgr
convert ref-rgb.ppm -depth 8 -colorspace CMYK -interlace plane cmyk:im-planar.cmyk
convert ref-rgb.ppm -depth 8 -colorspace CMYK cmyk:im.cmyk
convert ref-rgb.ppm -depth 16 -endian LSB rgb:im16.rgb
convert ref-rgb.ppm -depth 16 -endian LSB -interlace plane rgb:im16-planar.rgb

# A small DNG: a 32 x 24 Bayer mosaic (RGGB) of four coloured quadrants,
# 16-bit and uncompressed, with the DNG tags the decoder needs.
/usr/bin/python3 make-dng.py tiny.dng
raw-identify tiny.dng > tiny-identify.txt
# The same with a 16 x 12 JPEG preview of dark ramps.
/usr/bin/python3 make-dng.py tiny-thumb.dng --thumbnail
# The preview stored uncompressed, and a maker whose name the decoder
# spells its own way.
/usr/bin/python3 make-dng.py tiny-rawthumb.dng --raw-thumbnail
# A gray field with five near-white cells (0.65 percent of the pixels),
# from a FUJIFILM camera and from another: the white points differ.
/usr/bin/python3 make-dng.py tiny-fuji.dng 64 48 0.3 0.3 0.3 --dots 5 --make FUJIFILM
/usr/bin/python3 make-dng.py tiny-dots.dng 64 48 0.3 0.3 0.3 --dots 5

# Files laid out as an older camera's CIFF heap (no sensor data) in both
# byte orders, with what exiftool and raw-identify read from them.
/usr/bin/python3 make-crw.py tiny.crw II
/usr/bin/python3 make-crw.py tiny-mm.crw MM
for f in tiny.crw tiny-mm.crw; do
  exiftool -s -s -s -Make -Model -UserComment -CanonFirmwareVersion -ImageWidth -ImageHeight "$f" > "${f%.crw}-exiftool.txt"
done
raw-identify tiny.crw > tiny-crw-identify.txt

# fuzz-hassy-model.bin is not made here: it is a fuzzer's finding (a DNG
# changed into data the decoder takes for a Hasselblad camera's), kept as
# it was found.
