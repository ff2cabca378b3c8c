#!/bin/sh
# Makes the TIFF fixtures of the imaging tests with libtiff's tools,
# ImageMagick, netpbm and Pillow: one small picture of each kind, written
# uncompressed and in every coding tiffcp and Pillow offer, both byte
# orders, strips and tiles, chunky and planar, several pages; beside them
# the expected pixels as PPM/PGM. Run from any folder; writes next to this
# script. Needs libtiff-tools, imagemagick, netpbm and python3-pil.
set -eu
cd "$(dirname "$0")"
rm -f ./*.tif ./*.ppm ./*.pgm
convert -seed 7 -size 37x23 plasma:fractal -depth 8 ppm:rgb.ppm
convert rgb.ppm -colorspace Gray -depth 8 pgm:gray.pgm
# A bilevel page wider than a byte run, with runs of every length class.
convert -size 70x21 xc:white -fill black -draw 'rectangle 3,2 40,9' -draw 'circle 55,12 60,18' \
        -draw 'line 0,20 69,14' -monochrome -depth 8 pgm:bw.pgm

# ---- RGB, 8 bits: every coding of tiffcp, both byte orders, tiles, planar
convert rgb.ppm -compress none rgb-none.tif
for c in lzw lzw:2 packbits; do
  n=$(echo "$c" | tr ':' '-')
  tiffcp -c "$c" rgb-none.tif "rgb-$n.tif"
done
tiffcp -c none -B rgb-none.tif rgb-msb.tif
tiffcp -c lzw:2 -B rgb-none.tif rgb-msb-lzw2.tif
tiffcp -c none -r 5 rgb-none.tif rgb-strips5.tif
tiffcp -c lzw -t -w 16 -l 16 rgb-none.tif rgb-tiles-lzw.tif
tiffcp -c none -B -t -w 16 -l 16 rgb-none.tif rgb-msb-tiles.tif
tiffcp -c none -p separate rgb-none.tif rgb-planar.tif
tiffcp -c lzw -p separate -r 4 rgb-none.tif rgb-planar-lzw.tif
tiffcp -c jpeg:95 rgb-none.tif rgb-jpeg.tif
convert rgb.ppm -define tiff:endian=msb -compress lzw rgb-im-msb-lzw.tif
convert rgb.ppm -compress zip rgb-deflate.tif
/usr/bin/python3 - <<'PY'
from PIL import Image
im = Image.open('rgb.ppm')
im.save('rgb-pil-lzw.tif', compression='tiff_lzw')
im.save('rgb-pil-packbits.tif', compression='packbits')
PY
# 16 bits a sample
convert rgb.ppm -depth 16 -compress none rgb16.tif
tiffcp -c lzw:2 rgb16.tif rgb16-lzw2.tif
# RGBA with a gradient alpha
convert rgb.ppm -alpha set -channel A -fx 'i/w' +channel -compress lzw rgba.tif
convert rgba.tif -alpha extract -depth 8 pgm:rgba-alpha.pgm

# ---- gray: 8, 4 and 16 bits, WhiteIsZero
convert gray.pgm -compress none gray8.tif
tiffcp -c lzw:2 gray8.tif gray8-lzw2.tif
convert gray.pgm -depth 4 -compress none gray4.tif
convert gray4.tif -depth 8 pgm:gray4.pgm
convert gray.pgm -depth 16 -compress none gray16.tif
# The predictor sums 16-bit samples, carries included, in either byte order.
tiffcp -c lzw:2 gray16.tif gray16-lzw2.tif
tiffcp -c lzw:2 -B gray16.tif gray16-msb-lzw2.tif
pnmtotiff -minisblack gray.pgm > gray8-pnm.tif 2>/dev/null
pnminvert gray.pgm | pnmtotiff -miniswhite > /dev/null 2>&1 || true
/usr/bin/python3 - <<'PY'
# WhiteIsZero written by hand through Pillow's libtiff binding is not
# offered, so flip the photometric tag of a copy (its samples inverted).
import struct
from PIL import Image, ImageOps
ImageOps.invert(Image.open('gray.pgm')).save('gray8-wiz.tif', compression=None)
b = bytearray(open('gray8-wiz.tif', 'rb').read())
assert b[:2] == b'II'
off = struct.unpack_from('<I', b, 4)[0]
n = struct.unpack_from('<H', b, off)[0]
for i in range(n):
    e = off + 2 + 12 * i
    if struct.unpack_from('<H', b, e)[0] == 262:
        struct.pack_into('<H', b, e + 8, 0)
open('gray8-wiz.tif', 'wb').write(b)
PY

# ---- palette: 8 bits and 2 bits (rows of width 37 end inside a byte)
convert rgb.ppm -colors 200 -type palette -compress none pal8.tif
convert pal8.tif -depth 8 ppm:pal8.ppm
convert rgb.ppm -colors 4 -depth 2 -type palette -compress none pal2.tif
convert pal2.tif -depth 8 ppm:pal2.ppm
tiffcp -c packbits pal2.tif pal2-packbits.tif

# ---- CMYK
convert rgb.ppm -colorspace CMYK -compress none cmyk.tif

# ---- bilevel: uncompressed and every fax coding, both fill orders
convert bw.pgm -type bilevel -depth 1 -compress none bw-none.tif
for c in g3:1d g3:2d g4 packbits lzw; do
  n=$(echo "$c" | tr ':' '-')
  tiffcp -c "$c" bw-none.tif "bw-$n.tif"
done
tiffcp -c g4 -f lsb2msb bw-none.tif bw-g4-lsb.tif
tiffcp -c g3:2d -f lsb2msb bw-none.tif bw-g3-2d-lsb.tif
tiffcp -c g3:1d -r 7 bw-none.tif bw-g3-1d-strips.tif
tiffcp -c g4 -B bw-none.tif bw-msb-g4.tif
convert bw.pgm -monochrome -compress Group4 bw-im-g4.tif
convert bw.pgm -monochrome -compress fax bw-im-fax.tif
/usr/bin/python3 - <<'PY'
from PIL import Image
im = Image.open('bw.pgm').convert('1')
im.save('bw-pil-g4.tif', compression='group4')
im.save('bw-pil-g3.tif', compression='group3')
PY
pgmtopbm -threshold bw.pgm 2>/dev/null | pnmtotiff -g3 > bw-pnm-g3.tif 2>/dev/null

# ---- pages: gray, rgb and bilevel in one file
tiffcp gray8.tif rgb-lzw.tif bw-g4.tif pages3.tif
# The pixels libtiff (through ImageMagick) decodes from the CMYK page.
convert cmyk.tif -colorspace sRGB -depth 8 ppm:cmyk.ppm
# The pixels libtiff decodes from the JPEG page (lossy: the test compares
# with these, not with the source).
convert rgb-jpeg.tif -depth 8 ppm:rgb-jpeg.ppm
