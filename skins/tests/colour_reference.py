#!/usr/bin/env python3
"""Prints reference colours for the skin engine's colour tests.

Hue turns go through the standard library's colorsys (HSV), an outside
implementation of the model; the turned hue is a whole degree, rounded
half to even, taken round the circle. Desaturation moves each channel
toward the mean of the three by the percentage.

Each output line: kind colour amount expected, colours as $00BBGGRR in
decimal.
"""
import colorsys

COLOURS = [0x0000FF, 0x00FF00, 0xFF0000, 0x123456, 0xC08040, 0x7F7F80, 0x01FE80,
           0xFFFFFF, 0x808080, 0x000000, 0x3399CC, 0xEE1122]
DEGREES = [1, 30, 45, 59, 60, 90, 119, 179, 180, 200, 270, 359, 360, 725, -1, -30, -200, -725]
PERCENTS = [0, 1, 25, 50, 99, 100, -50, 150]


def split(c):
    return c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF


def join(r, g, b):
    return r | g << 8 | b << 16


def clamp(v):
    return max(0, min(255, round(v)))


def turn(c, degrees):
    r, g, b = split(c)
    h, s, v = colorsys.rgb_to_hsv(r, g, b)
    if s == 0:
        return c
    hue = round(h * 360 + degrees) % 360
    nr, ng, nb = colorsys.hsv_to_rgb(hue / 360, s, v)
    return join(clamp(nr), clamp(ng), clamp(nb))


def desaturate(c, p):
    if p == 0:
        return c
    r, g, b = split(c)
    grey = (r + g + b) / 3
    return join(*(clamp(x + p * (grey - x) / 100) for x in (r, g, b)))


for c in COLOURS:
    for d in DEGREES:
        print("hue", c, d, turn(c, d))
    for p in PERCENTS:
        print("sat", c, p, desaturate(c, p))
