#!/usr/bin/env python3
"""Writes vodi/render/ToolkitIcons.hpp: the toolkit's own icons as TinyVG
bytes (version 1, 20 by 20 units, scale 10, default coordinate range,
rgba8888 colours).

    python3 tools/gen_icons.py

Every icon is drawn in white and tinted when shown, so each has a colour
table of one opaque white. The drawings below are the source; the header is
committed, and this script writes it again after a drawing changes.
"""
import math
import os
import struct

OUTPUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "vodi", "render", "ToolkitIcons.hpp")
SCALE = 10  # fraction bits: one unit is 1024


def var_uint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def unit(v):
    return struct.pack("<h", int(round(v * (1 << SCALE))))


def point(p):
    return unit(p[0]) + unit(p[1])


class Drawing:
    """A TinyVG document under construction; every style is flat colour 0."""

    def __init__(self, width=20, height=20):
        self.body = bytearray()
        self.width = width
        self.height = height

    def fill_polygon(self, points):
        self.body += bytes([0x01]) + var_uint(len(points) - 1) + var_uint(0)
        for p in points:
            self.body += point(p)
        return self

    def fill_rectangles(self, rects):
        self.body += bytes([0x02]) + var_uint(len(rects) - 1) + var_uint(0)
        for r in rects:
            self.body += b"".join(unit(v) for v in r)
        return self

    def draw_lines(self, width, lines):
        self.body += bytes([0x04]) + var_uint(len(lines) - 1) + var_uint(0) + unit(width)
        for a, b in lines:
            self.body += point(a) + point(b)
        return self

    def draw_line_loop(self, width, points):
        self.body += bytes([0x05]) + var_uint(len(points) - 1) + var_uint(0) + unit(width)
        for p in points:
            self.body += point(p)
        return self

    def draw_line_strip(self, width, points):
        self.body += bytes([0x06]) + var_uint(len(points) - 1) + var_uint(0) + unit(width)
        for p in points:
            self.body += point(p)
        return self

    def draw_line_path(self, width, segments):
        """segments: [(start, [node bytes, ...]), ...] built with the node helpers."""
        self.body += bytes([0x07]) + var_uint(len(segments) - 1) + var_uint(0) + unit(width)
        for _, nodes in segments:
            self.body += var_uint(len(nodes) - 1)
        for start, nodes in segments:
            self.body += point(start) + b"".join(nodes)
        return self

    def bytes(self):
        header = bytes([0x72, 0x56, 0x01, SCALE]) + struct.pack("<HH", self.width, self.height)
        colours = var_uint(1) + bytes([255, 255, 255, 255])
        return header + colours + bytes(self.body) + bytes([0x00])


def line_to(p):
    return bytes([0]) + point(p)


def arc_to(radius, end, large=False, sweep=False):
    return bytes([4, (1 if large else 0) | (2 if sweep else 0)]) + unit(radius) + point(end)


def circle(center, r):
    """A whole circle as two half arcs."""
    cx, cy = center
    return ((cx - r, cy), [arc_to(r, (cx + r, cy)), arc_to(r, (cx - r, cy))])


def array_lines(name, ident, data):
    """One icon as an inline C++ byte array under a comment with its name."""
    lines = [f"// \"{name}\"", f"inline constexpr std::uint8_t {ident}[{len(data)}] = {{"]
    for i in range(0, len(data), 16):
        lines.append("    " + ", ".join(f"0x{b:02x}" for b in data[i:i + 16]) + ",")
    return lines + ["};", ""]


def icons():
    triangle_down = Drawing().fill_polygon([(4, 7), (16, 7), (10, 14)])
    yield "dropdown_triangle", "kIconDropdownTriangle", triangle_down
    yield "sorted ascending", "kIconSortedAscending", Drawing().fill_polygon([(4, 13), (16, 13), (10, 6)])
    yield "down_arrow", "kIconDownArrow", Drawing().draw_line_strip(2, [(5, 7.5), (10, 12.5), (15, 7.5)])
    yield "right_arrow", "kIconRightArrow", Drawing().draw_line_strip(2, [(7.5, 5), (12.5, 10), (7.5, 15)])
    yield "close", "kIconClose", Drawing().draw_lines(2, [((5, 5), (15, 15)), ((15, 5), (5, 15))])
    # A clipboard: the board, its clip, and lines of text on it.
    paste = (Drawing().draw_line_loop(1.5, [(4.5, 4), (15.5, 4), (15.5, 18), (4.5, 18)])
             .fill_rectangles([(7.5, 2, 5, 3.5)])
             .draw_lines(1.2, [((7, 9), (13, 9)), ((7, 12), (13, 12)), ((7, 15), (11, 15))]))
    yield "paste", "kIconPaste", paste
    # A frame around a filled block: everything chosen.
    select_all = (Drawing().draw_line_loop(1.5, [(3, 3), (17, 3), (17, 17), (3, 17)])
                  .fill_rectangles([(6.5, 6.5, 7, 7)]))
    yield "select all", "kIconSelectAll", select_all
    # Scissors: two rings and the crossing blades.
    cut = (Drawing().draw_line_path(1.5, [circle((6, 15), 2.5), circle((14, 15), 2.5)])
           .draw_lines(1.5, [((7.5, 13), (15, 2.5)), ((12.5, 13), (5, 2.5))]))
    yield "cut", "kIconCut", cut
    # Two sheets, the front one whole.
    copy = (Drawing().draw_line_loop(1.5, [(7.5, 7.5), (17, 7.5), (17, 17), (7.5, 17)])
            .draw_line_strip(1.5, [(12.5, 7.5), (12.5, 3), (3, 3), (3, 12.5), (7.5, 12.5)]))
    yield "copy", "kIconCopy", copy
    # A magnifying glass.
    find = (Drawing().draw_line_path(2, [circle((8.5, 8.5), 5)])
            .draw_lines(2.5, [((12.2, 12.2), (17, 17))]))
    yield "find", "kIconFind", find
    # A circular arrow: three quarters of a ring and its head.
    r = 5.5
    start = (10 + r, 10)
    end = (10, 10 - r)
    reset = (Drawing().draw_line_path(2, [(start, [arc_to(r, end, large=True)])])
             .fill_polygon([(10, 1.5), (14, 4.5), (10, 7.5)]))
    yield "Reset Option Override", "kIconReset", reset


def main():
    lines = [
        "// The toolkit's own icons as TinyVG bytes, drawn white and tinted when shown.",
        "// Generated by tools/gen_icons.py, which holds the drawings; do not edit.",
        "//",
        "// Icons are cached by the address of their bytes, so each drawing is one",
        "// inline variable: the same address wherever it is used.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace ridaz::vodi {",
        "",
    ]
    for name, ident, drawing in icons():
        lines += array_lines(name, ident, drawing.bytes())
    lines.append("// \"sorted descending\" is the dropdown's triangle; \"Copy Option Override\" the copy icon.")
    lines.append("inline constexpr const std::uint8_t (&kIconSortedDescending)[sizeof kIconDropdownTriangle] =")
    lines.append("    kIconDropdownTriangle;")
    lines.append("")
    lines.append("}  // namespace ridaz::vodi")
    with open(OUTPUT, "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
