#!/usr/bin/env python3
"""Draws the program's bitmaps (our own simple artwork) and writes them as BMP files.

Run from anywhere: python3 res/make_bitmaps.py. It rewrites every picture in res/ and in
res/UpdRes/, and the resource table res/resources.txt that maps resource numbers to files.
Standard library only.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

BAND = (0, 61, 107)          # title band colour of the windows
COLUMN = (207, 226, 251)     # button column ground
WHITE = (255, 255, 255)


def clamp(v):
    return max(0, min(255, int(round(v))))


def mix(a, b, t):
    return tuple(clamp(a[i] + (b[i] - a[i]) * t) for i in range(3))


class Picture:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill for _ in range(w)] for _ in range(h)]

    def set(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def vgradient(self, x0, y0, x1, y1, top, bottom):
        n = max(1, y1 - y0 - 1)
        for y in range(y0, y1):
            self.rect(x0, y, x1, y + 1, mix(top, bottom, (y - y0) / n))

    def frame(self, x0, y0, x1, y1, c):
        self.rect(x0, y0, x1, y0 + 1, c)
        self.rect(x0, y1 - 1, x1, y1, c)
        self.rect(x0, y0, x0 + 1, y1, c)
        self.rect(x1 - 1, y0, x1, y1, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.px[y][x] = c

    def round_corners(self, r, ground):
        for y in range(r):
            for x in range(r):
                if (r - x - 0.5) ** 2 + (r - y - 0.5) ** 2 > r * r:
                    for (xx, yy) in ((x, y), (self.w - 1 - x, y), (x, self.h - 1 - y), (self.w - 1 - x, self.h - 1 - y)):
                        self.px[yy][xx] = ground

    def save24(self, path):
        stride = (self.w * 3 + 3) // 4 * 4
        rows = bytearray()
        for y in range(self.h - 1, -1, -1):
            line = bytearray()
            for (r, g, b) in self.px[y]:
                line += bytes((b, g, r))
            line += b"\0" * (stride - len(line))
            rows += line
        header = struct.pack("<2sIHHI", b"BM", 54 + len(rows), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + rows)

    def save_rle8(self, path):
        """8-bit palette, run-length coded: the large pictures stay small."""
        palette = []
        index = {}
        for row in self.px:
            for c in row:
                if c not in index:
                    if len(palette) >= 256:
                        raise ValueError("more than 256 colours")
                    index[c] = len(palette)
                    palette.append(c)
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = [index[c] for c in self.px[y]]
            x = 0
            while x < len(row):
                run = 1
                while x + run < len(row) and run < 255 and row[x + run] == row[x]:
                    run += 1
                data += bytes((run, row[x]))
                x += run
            data += b"\0\0"  # end of line
        data += b"\0\1"      # end of picture
        pal = bytearray()
        for (r, g, b) in palette:
            pal += bytes((b, g, r, 0))
        pal += b"\0\0\0\0" * (256 - len(palette))
        offset = 54 + len(pal)
        header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 8, 1, len(data), 2835, 2835, 256, 0)
        with open(path, "wb") as f:
            f.write(header + info + pal + data)


def button_face(w, h, top, bottom, border, ground, radius=5):
    p = Picture(w, h, ground)
    p.vgradient(1, 1, w - 1, h - 1, top, bottom)
    p.frame(0, 0, w, h, border)
    # A light line under the top edge gives the face some depth.
    p.rect(2, 1, w - 2, 2, mix(top, WHITE, 0.5))
    p.round_corners(radius, ground)
    return p


def caption_button(kind, hover):
    p = Picture(25, 24, BAND)
    face = (200, 60, 50) if (hover and kind == "close") else ((30, 100, 160) if hover else BAND)
    p.rect(2, 2, 23, 20, face)
    p.frame(2, 2, 23, 20, mix(face, WHITE, 0.35))
    ink = WHITE
    if kind == "min":
        p.rect(8, 14, 17, 16, ink)
    elif kind == "max":
        p.frame(8, 6, 17, 15, ink)
        p.rect(8, 6, 17, 8, ink)
    else:
        for i in range(8):
            for dx in (0, 1):
                p.set(8 + i + dx, 7 + i, ink)
                p.set(16 - i + dx, 7 + i, ink)
    return p


def edge(w, h, inner, outer):
    p = Picture(w, h, inner)
    if w <= 4:
        for x in range(w):
            p.rect(x, 0, x + 1, h, mix(outer, inner, x / max(1, w - 1)))
    else:
        for y in range(h):
            p.rect(0, y, w, y + 1, mix(inner, outer, y / max(1, h - 1)))
    return p


def icon():
    p = Picture(32, 32, WHITE)
    p.disc(16, 16, 15, (30, 90, 170))
    p.disc(16, 16, 12, (60, 140, 220))
    # A downward arrow: an update arriving.
    p.rect(14, 7, 18, 18, WHITE)
    for i in range(7):
        p.rect(9 + i, 17 + i, 23 - i, 18 + i, WHITE)
    return p


def link_icon(colour):
    p = Picture(16, 16, WHITE)
    p.disc(8, 8, 7, colour)
    return p


def dot():
    p = Picture(9, 9, WHITE)
    p.disc(4.5, 4.5, 4.4, (240, 140, 20))
    p.disc(3.6, 3.6, 1.6, (255, 210, 140))
    return p


def login_background():
    w, h = 344, 280
    p = Picture(w, h, (224, 223, 227))
    p.vgradient(0, 0, w, 70, (40, 100, 170), (224, 223, 227))
    p.rect(0, 0, w, 3, BAND)
    p.frame(0, 0, w, h, (150, 160, 180))
    # The fields' frames.
    for y in (95, 130):
        p.frame(104, y, 315, y + 26, (170, 180, 200))
    p.rect(10, 236, w - 10, 237, (190, 195, 210))
    return p


def splash(lang_mark):
    w, h = 800, 480
    p = Picture(w, h, WHITE)
    p.rect(0, 0, w, 60, BAND)
    p.rect(0, 60, w, 64, (60, 140, 220))
    p.rect(0, 420, w, 480, COLUMN)
    p.rect(0, 418, w, 420, (150, 180, 220))
    # A simple device outline in the middle; the running dots pass over its white ground.
    p.frame(300, 180, 580, 360, (170, 190, 215))
    p.frame(301, 181, 579, 359, (210, 220, 235))
    # The language mark: a few bars in the band's corner (no text in the pictures).
    for i, c in enumerate(lang_mark):
        p.rect(30 + i * 14, 20, 40 + i * 14, 40, c)
    return p


def main():
    table = []

    def put(number, name, picture, rle=False, comment=""):
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        (picture.save_rle8 if rle else picture.save24)(path)
        if number is not None:
            table.append((number, name, comment))

    put(132, "button_normal.bmp", button_face(92, 57, (90, 150, 220), (30, 80, 160), (20, 50, 110), COLUMN), comment="push button, normal")
    put(134, "button_pressed.bmp", button_face(92, 57, (25, 70, 140), (70, 130, 200), (10, 35, 90), COLUMN), comment="push button, pressed")
    put(133, "button_disabled.bmp", button_face(92, 57, (200, 200, 205), (160, 160, 170), (130, 130, 140), COLUMN), comment="push button, disabled")
    put(143, "caption_close_hover.bmp", caption_button("close", True), comment="caption close, hovered")
    put(144, "caption_min_hover.bmp", caption_button("min", True), comment="caption minimize, hovered")
    put(150, "caption_min.bmp", caption_button("min", False), comment="caption minimize")
    put(151, "caption_close.bmp", caption_button("close", False), comment="caption close")
    put(153, "caption_max.bmp", caption_button("max", False), comment="caption maximize")
    put(147, "frame_left.bmp", edge(3, 651, (60, 110, 160), BAND), comment="left frame edge")
    put(148, "frame_right.bmp", edge(3, 669, BAND, (60, 110, 160)), comment="right frame edge")
    put(149, "frame_bottom.bmp", edge(810, 4, (60, 110, 160), BAND), comment="bottom frame edge")
    put(157, "app_icon.bmp", icon(), comment="program icon")
    put(161, "busy_dot.bmp", dot(), comment="splash busy dot")
    put(176, "login_disabled.bmp", button_face(74, 27, (200, 200, 205), (165, 165, 175), (130, 130, 140), (224, 223, 227), 3), comment="Login, disabled")
    put(178, "login_normal.bmp", button_face(73, 27, (90, 150, 220), (30, 80, 160), (20, 50, 110), (224, 223, 227), 3), comment="Login, normal")
    put(179, "login_pressed.bmp", button_face(73, 27, (25, 70, 140), (70, 130, 200), (10, 35, 90), (224, 223, 227), 3), comment="Login, pressed")
    put(180, "login_background.bmp", login_background(), rle=True, comment="login dialog background")
    put(182, "exit_pressed.bmp", button_face(78, 34, (25, 70, 140), (70, 130, 200), (10, 35, 90), WHITE, 4), comment="splash Exit, pressed")
    put(183, "exit_normal.bmp", button_face(78, 34, (90, 150, 220), (30, 80, 160), (20, 50, 110), WHITE, 4), comment="splash Exit, normal")
    put(190, "link_normal.bmp", link_icon((40, 120, 200)), comment="link icon, normal")
    put(191, "link_hover.bmp", link_icon((230, 120, 20)), comment="link icon, hovered")
    put(192, "link_pressed.bmp", link_icon((200, 0, 225)), comment="link icon, pressed")
    # Pictures the program loads by file name from its "UpdRes" folder.
    put(None, "UpdRes/check_Druvon_wait_en.bmp", splash([(200, 40, 40), (255, 255, 255), (40, 40, 200)]), rle=True)
    put(None, "UpdRes/check_Druvon_wait_cn.bmp", splash([(220, 30, 30), (250, 210, 0)]), rle=True)
    put(None, "UpdRes/check_Druvon_wait_hk.bmp", splash([(220, 30, 30), (255, 255, 255)]), rle=True)

    with open(os.path.join(HERE, "resources.txt"), "w") as f:
        f.write("# Numbered resources: number, file (relative to this folder), what it is.\n")
        f.write("# Written by make_bitmaps.py.\n")
        for number, name, comment in sorted(table):
            f.write("%d %s  # %s\n" % (number, name, comment))


if __name__ == "__main__":
    main()
