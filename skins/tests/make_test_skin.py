#!/usr/bin/env python3
"""Makes the fixture skin the skin engine's tests load.

Written from the skin folder's layout alone: a folder named after the skin
holding "Options.dat" (INI text, upper-case sections and keys), the master
bitmap it names, a bitmap of its own named by a "!" value, a small and a
large JPEG, and beside the folder a file of common-section lines as a
manager would be given them. Pictures come from ImageMagick; their names on
disk are in lower or mixed case, as skin makers leave them, while
"Options.dat" names them in upper case.

Usage: make_test_skin.py <output folder>
  makes <output folder>/TESTSKIN/... and <output folder>/common.txt
"""
import os
import subprocess
import sys

SKIN = "TESTSKIN"

# Piece rectangles are right and bottom exclusive; the master is 64 x 48.
OPTIONS = """\
[GLOBALINFO]
VERSION=4.71
AUTHOR=Vorix tests
DESCRIPTION=Fixture skin #1 for the loaders
SHADOW1COLOR=8421504
SHADOW1OFFSET=2
SHADOW1BLUR=3
SHADOW1TRANSPARENCY=40
MASTERBITMAP=MASTER.BMP
COLOR=$00C0C0C0
FONTCOLOR=$000000FF
BOXCHECKED=@0000 0000 0015 0013 3 1
; a comment line

[BUTTON]
COLOR=$00D0D0D0
FONTCOLOR=255
TCLEFT=$00FF0000
SHADOWCOLOR=123
SHADOWBLUR=4
SHADOWENABLED=true
TRANSPARENCY=50
BEVEL=3
HOTBEVEL=9
GRADIENTPERCENT=60
GRADIENTDATA=16777215;0;50;0;0;0;16777215;50;0;0
BORDERSMASK=^0010 0020 0030 0040 0004 0004 0004 0004 3 1 0 6
PATTERN=~0040 0000 0060 0020 01 1
HOTPATTERN=large.jpg

[PANEL]
PARENTCLASS=BUTTON
COLOR=-1
PATTERN=small.jpg

[EDIT]
PARENTCLASS=PANEL
GLYPHMASK=!Own.BMP!3!1!2
ITEMTEXTURE=~0000 0020 0020 0040 02

[LOWER]
GLYPHMASK=!own.bmp!3!1!2
BORDERSMASK=own.bmp

[CYCLEA]
PARENTCLASS=CYCLEB

[CYCLEB]
PARENTCLASS=CYCLEA

[SELF]
PARENTCLASS=SELF
COLOR=-1

[OUTSIDE]
BORDERSMASK=^0050 0040 0070 0060 0004 0004 0004 0004 3 1 0 6
"""

# Lines as a manager holds them once it has taken the blanks out.
COMMON = """\
[COMMONBTN]
PARENTCLASS=button
FONTCOLOR=0x1F
BORDERSMASK=#(0,0,16,16)(3,1,2)
PATTERN=#(16,16,32,32)(1,0)
[BUTTON]
COLOR=0
[COMMONPAT]
PATTERN=large.jpg
OWNFILE=own.bmp
"""


def run(*args):
    subprocess.run(args, check=True)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out = sys.argv[1]
    skin = os.path.join(out, SKIN)
    os.makedirs(skin, exist_ok=True)
    # A master with different pixels everywhere (a two-way gradient) and a
    # fuchsia key square in its top-left corner; 24 bits, bottom-up.
    run("convert", "-size", "64x48", "gradient:#0000ff-#ffff00", "(", "-size", "64x48",
        "gradient:#000000-#ff0000", "-rotate", "90", "-resize", "64x48!", ")",
        "-compose", "plus", "-composite", "-fill", "#ff00ff", "-draw", "rectangle 0,0,3,3",
        "-type", "truecolor", "BMP3:" + os.path.join(skin, "master.bmp"))
    run("convert", "-size", "30x20", "xc:#204060", "-fill", "#ff00ff", "-draw", "rectangle 0,0,9,19",
        "-fill", "#c08040", "-draw", "point 29,19", "-type", "truecolor",
        "BMP3:" + os.path.join(skin, "own.bmp"))
    run("convert", "-size", "299x300", "gradient:#ffff00-#000080", "-quality", "90",
        os.path.join(skin, "small.jpg"))
    run("convert", "-size", "300x300", "gradient:#00ff00-#800000", "-quality", "90",
        os.path.join(skin, "large.jpg"))
    with open(os.path.join(skin, "Options.dat"), "w", newline="\r\n") as f:
        f.write(OPTIONS)
    with open(os.path.join(out, "common.txt"), "w") as f:
        f.write(COMMON)


if __name__ == "__main__":
    main()
