#!/bin/bash
# Makes the icon, cursor, anymap, wireless-bitmap, PCX, DCX and Targa test
# pictures of this folder with outside tools, next to the reference
# pictures the tests compare them with. Run it here; commit its output.
# Needs icoutils, netpbm, imagemagick and python3-pil.
set -e
cd "$(dirname "$0")"
rm -f ./*.ico ./*.cur ./*.p?m ./*.wbmp ./*.pcx ./*.dcx ./*.tga ./*.png ./*.bmp

# The references: a 21 x 13 picture of 12 colours in short runs (odd
# sizes catch row padding), its 16-colour, gray and two-colour forms, and a
# 32 x 32 picture with a graded alpha.
/usr/bin/python3 - <<'PY'
from PIL import Image
w, h = 21, 13
colors = [(i * 21 % 256, 255 - i * 19 % 256, (i * 53) % 256) for i in range(12)]
img = Image.new("RGB", (w, h))
for y in range(h):
    for x in range(w):
        img.putpixel((x, y), colors[(x // 3 + y * 5) % 12])
img.save("ref-rgb.png")
img.save("ref-rgb.ppm")
img.convert("L").save("ref-gray.pgm")
bw = Image.new("1", (w, h))
for y in range(h):
    for x in range(w):
        bw.putpixel((x, y), 255 if (x * 3 + y * 7) % 5 < 2 else 0)
bw.save("ref-bw.pbm")
bw.convert("RGB").save("ref-bw.png")
a = Image.new("RGBA", (32, 32))
for y in range(32):
    for x in range(32):
        a.putpixel((x, y), (x * 8, y * 8, 128, 255 if x < 16 else (y * 8)))
a.save("ref-alpha.png")
PY

# ---- icons and cursors ----
convert ref-rgb.png -resize 16x16! -colors 2 -type palette PNG8:ico-src2.png
convert ref-rgb.png -resize 16x16! -colors 16 PNG8:ico-src16.png
convert ref-rgb.png -resize 32x32! -colors 200 PNG8:ico-src256.png
convert ref-rgb.png -resize 32x32! PNG24:ico-src24.png
icotool -c -b 1 -o ico-1.ico ico-src2.png
icotool -c -b 4 -o ico-4.ico ico-src16.png
icotool -c -b 8 -o ico-8.ico ico-src256.png
icotool -c -b 24 -o ico-24.ico ico-src24.png
icotool -c -b 32 -o ico-32.ico ref-alpha.png
icotool -c --cursor --hotspot-x=3 --hotspot-y=5 -b 8 -o cur-hot.cur ico-src256.png
# An entry that says 32 x 32 over a 24 x 16 image, as some writers leave
# them: the image's own header decides its size.
convert ref-rgb.png -resize 24x16! PNG24:ico-src24x16.png
icotool -c -b 24 -o ico-entry-lies.ico ico-src24x16.png
/usr/bin/python3 - <<'PY'
b = bytearray(open("ico-entry-lies.ico", "rb").read())
assert b[6] == 24 and b[7] == 16
b[6] = b[7] = 32
open("ico-entry-lies.ico", "wb").write(b)
PY
# Three sizes; ImageMagick stores its 256 x 256 entry as PNG data.
convert ref-rgb.png -define icon:auto-resize=16,32,256 im-multi.ico
/usr/bin/python3 -c "from PIL import Image; Image.open('ref-alpha.png').save('pil.ico', sizes=[(32, 32)])"
# A plain bitmap under an icon's name.
convert ref-rgb.png BMP3:bm.ico
cp ref-rgb.png bm-ref.png

# ---- anymaps, with comments and several maxima ----
pnmtoplainpnm ref-bw.pbm > plain-p1.pbm
pnmtoplainpnm ref-gray.pgm > plain-p2.pgm
pnmtoplainpnm ref-rgb.ppm > plain-p3.ppm
cp ref-bw.pbm raw-p4.pbm
cp ref-gray.pgm raw-p5.pgm
cp ref-rgb.ppm raw-p6.ppm
for m in 15 1023 65535; do
  pamdepth $m ref-gray.pgm > gray-$m.pgm
  pamdepth $m ref-rgb.ppm > rgb-$m.ppm
done
pnmtoplainpnm rgb-1023.ppm > plain-rgb-1023.ppm
# Comment lines in the header, with blanks around their text.
/usr/bin/python3 -c "
import sys
data = open('ref-rgb.ppm', 'rb').read()[-21 * 13 * 3:]
open('comments.ppm', 'wb').write(b'P6\\n#   first comment  \\n# second\\n21 13\\n# between\\n255\\n' + data)"


# ---- wireless bitmaps ----
pbmtowbmp ref-bw.pbm > ref-bw.wbmp

# ---- PCX and DCX ----
ppmtopcx -8bit ref-rgb.ppm > nb-8bit.pcx
ppmtopcx -24bit ref-rgb.ppm > nb-24bit.pcx
ppmtopcx -planes 4 ref-rgb.ppm > nb-planes4.pcx
ppmtopcx -packed ref-rgb.ppm > nb-packed.pcx
ppmtopcx ref-bw.pbm > nb-mono.pcx
convert ref-rgb.png PCX:im.pcx
convert ref-rgb.png ref-bw.png DCX:im-2pages.dcx
/usr/bin/python3 -c "from PIL import Image; Image.open('ref-rgb.png').save('pil.pcx')"
# Pillow writes a 1-bit PCX with a header palette of zeros: black and white.
/usr/bin/python3 -c "from PIL import Image; Image.open('ref-bw.png').convert('1').save('pil-mono.pcx')"

# ---- Targa ----
ppmtotga -rgb ref-rgb.ppm > nb-rgb-rle.tga
ppmtotga -rgb -norle ref-rgb.ppm > nb-rgb.tga
ppmtotga -cmap ref-rgb.ppm > nb-cmap-rle.tga
ppmtotga -cmap -norle ref-rgb.ppm > nb-cmap.tga
ppmtotga -mono ref-gray.pgm > nb-mono-rle.tga
convert ref-rgb.png -compress RLE TGA:im-rle.tga
convert ref-rgb.png -type Palette TGA:im-palette.tga
convert ref-rgb.png -type Grayscale TGA:im-gray.tga
convert ref-alpha.png TGA:im-alpha.tga
/usr/bin/python3 - <<'PY'
from PIL import Image
img = Image.open("ref-rgb.png")
img.save("pil-rle.tga", compression="tga_rle", id_section=b"vorix")
img.save("pil-bottomup.tga", orientation=-1)
img.save("pil-topdown.tga", orientation=1)
PY
rm -f ico-src*.png
