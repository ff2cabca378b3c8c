#!/bin/bash
# Makes the EXIF fixtures of the imaging core's tests with outside tools:
# ImageMagick draws the pictures, exiftool writes their EXIF blocks, and a
# small generator below writes a maker note no tool writes on its own.
# Run it in this folder; the results are committed beside it.
set -e
cd "$(dirname "$0")"
ET="exiftool -q -overwrite_original"

# A picture whose corners differ, so that every turn and mirror shows.
convert -size 48x32 xc:'#3060a0' \
  -fill '#e02020' -draw 'rectangle 0,0 15,9' \
  -fill '#20c040' -draw 'rectangle 40,0 47,31' \
  -fill '#f0e020' -draw 'rectangle 0,26 23,31' \
  -strip -quality 95 base.jpg

for o in 1 2 3 4 5 6 7 8; do
  cp base.jpg "orient$o.jpg"
  $ET -Orientation#=$o "orient$o.jpg"
done

# Resolution: a JFIF density of 1 x 1 leaves it to the EXIF block.
cp base.jpg res72in.jpg
$ET -JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=none \
  -EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches res72in.jpg
cp base.jpg res28cm.jpg
$ET -JFIF:XResolution=1 -JFIF:YResolution=1 -JFIF:ResolutionUnit=none \
  -EXIF:XResolution=28.35 -EXIF:YResolution=28.35 -EXIF:ResolutionUnit=cm res28cm.jpg
# A real JFIF density wins over the EXIF one.
cp base.jpg resjfif.jpg
$ET -JFIF:XResolution=150 -JFIF:YResolution=150 -JFIF:ResolutionUnit=inches \
  -EXIF:XResolution=72 -EXIF:YResolution=72 -EXIF:ResolutionUnit=inches resjfif.jpg

# Camera fields in both byte orders.
for order in MM II; do
  cp base.jpg "fields$order.jpg"
  $ET -ExifByteOrder=$order -Make=Vorixcam -Model='VX 100' -Software='Test 1.0' -Artist='A. Tester' \
    -Copyright='(c) test' -DateTimeOriginal='2024:05:06 07:08:09' -CreateDate='2024:05:06 07:08:10' \
    -ModifyDate='2024:05:07 10:11:12' -ExposureTime=0.008 -FNumber=2.8 -ISO=200 -ExposureProgram#=2 \
    -ExposureCompensation=-0.7 -MaxApertureValue=2.0 -MeteringMode#=5 -LightSource#=4 -EXIF:Flash#=16 \
    -FocalLength=35 -SubSecTimeOriginal=42 -ColorSpace#=1 -ExifImageWidth=48 -ExifImageHeight=32 \
    -FocalPlaneXResolution=4000 -FocalPlaneYResolution=3000 -FocalPlaneResolutionUnit#=2 \
    -SensingMethod#=2 -FileSource#=3 -SceneType#=1 -ShutterSpeedValue=0.008 -ApertureValue=2.8 \
    -BrightnessValue=-1.5 -UserComment='hello comment' -XPTitle='Vorix title' \
    -ImageDescription='A test picture' -XMP:Title='xmp title' "fields$order.jpg"
done

# GPS.
cp base.jpg gps.jpg
$ET -GPSLatitude=48.858222 -GPSLatitudeRef=N -GPSLongitude=2.2945 -GPSLongitudeRef=E \
  -GPSAltitude=35.5 -GPSAltitudeRef=0 -GPSTimeStamp='12:34:56' gps.jpg

# An embedded thumbnail of another colour than the picture, with a turn.
convert -size 64x48 xc:'#808080' -strip -quality 90 thumbmain.jpg
convert -size 32x24 xc:'#00ff00' -fill '#ff0000' -draw 'rectangle 0,0 7,5' -strip -quality 95 thumbsmall.jpg
cp thumbmain.jpg thumb.jpg
$ET '-ThumbnailImage<=thumbsmall.jpg' -Orientation#=6 thumb.jpg
rm thumbmain.jpg

# CMYK in Adobe's inverted samples, as ImageMagick writes them. The test
# embeds the system's CMYK profile itself (it is far bigger than the
# picture).
convert -size 32x24 gradient:'#ff2000-#0040ff' -strip -colorspace CMYK -quality 95 cmyk.jpg

# A maker note of five entries, two of them out of line, in a big-endian
# EXIF block written by hand.
python3 - <<'PY'
import struct
def ifd(entries, base, be=True):
    e = '>' if be else '<'
    out = struct.pack(e + 'H', len(entries))
    data = b''
    tail = base + 2 + 12 * len(entries) + 4
    for tag, typ, count, value in entries:
        if len(value) <= 4:
            out += struct.pack(e + 'HHI', tag, typ, count) + value.ljust(4, b'\0')
        else:
            out += struct.pack(e + 'HHII', tag, typ, count, tail + len(data))
            data += value + (b'\0' if len(value) % 2 else b'')
    return out + struct.pack(e + 'I', 0) + data
# The maker note sits behind the EXIF directory; its out-of-line values
# count from the TIFF header, as most cameras write them.
exif_at = 8 + 2 + 12 * 2 + 4 + 6  # main directory, then "Vorix\0"
note_at = exif_at + 2 + 12 * 1 + 4
note_entries = [
    (1, 3, 1, struct.pack('>H', 7)),
    (2, 4, 1, struct.pack('>I', 123456)),
    (3, 2, 12, b'VorixMaker1\0'),
    (4, 5, 1, struct.pack('>II', 3, 4)),
    (5, 3, 4, struct.pack('>HHHH', 10, 20, 30, 40)),
]
note = ifd(note_entries, note_at)
exif = ifd([(37500, 7, len(note), note)], exif_at)
main = ifd([(271, 2, 6, b'Vorix\0'), (34665, 4, 1, struct.pack('>I', exif_at))], 8)
tiff = b'MM\0\x2a' + struct.pack('>I', 8) + main
assert len(tiff) == exif_at, (len(tiff), exif_at)
tiff += exif
app1 = b'Exif\0\0' + tiff
jpeg = open('base.jpg', 'rb').read()
marker = b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1
open('makernote.jpg', 'wb').write(jpeg[:2] + marker + jpeg[2:])
PY
