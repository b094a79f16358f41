#!/usr/bin/env python3
"""Writes app/browser/TableIcons.hpp (the folder and document glyphs of the browser's
name cells), app/browser/SidebarIcons.hpp (the glyphs of the sidebar's rows),
app/browser/ViewIcons.hpp (the glyphs of the main view's toolbar) and
app/browser/AllFilesIcons.hpp (the All files view's selection glyphs) as
TinyVG bytes, in the toolkit's icon encoding (see tools/gen_icons.py, whose
Drawing this reuses).

    python3 tools/gen_app_icons.py
"""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_icons import Drawing, array_lines, circle  # noqa: E402

APP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "app")
OUTPUT = os.path.join(APP, "browser", "TableIcons.hpp")
SIDEBAR_OUTPUT = os.path.join(APP, "browser", "SidebarIcons.hpp")
VIEW_OUTPUT = os.path.join(APP, "browser", "ViewIcons.hpp")
ALL_FILES_OUTPUT = os.path.join(APP, "browser", "AllFilesIcons.hpp")


def icons():
    # A folder: the tab on the left, then the body.
    folder = Drawing().fill_polygon([(2, 4.5), (8, 4.5), (10, 6.5), (18, 6.5), (18, 16), (2, 16)])
    yield "folder", "kIconFolder", folder
    # A page with its top right corner folded over.
    document = (Drawing().fill_polygon([(4, 2), (11.5, 2), (11.5, 7), (16, 7), (16, 18), (4, 18)])
                .fill_polygon([(13, 2.5), (15.5, 5.5), (13, 5.5)]))
    yield "document", "kIconDocument", document
    # Drop: an arrow down into an open tray.
    drop = (Drawing().fill_polygon([(8.5, 2), (11.5, 2), (11.5, 8), (14.5, 8), (10, 13), (5.5, 8), (8.5, 8)])
            .draw_line_strip(1.5, [(3, 12), (3, 17), (17, 17), (17, 12)]))
    yield "drop", "kIconDrop", drop


def sidebar_icons():
    # Browse: a house, the vault's top folder.
    yield "browse", "kIconBrowse", Drawing().fill_polygon(
        [(10, 2.5), (18, 9.5), (15.5, 9.5), (15.5, 17), (11.5, 17), (11.5, 12), (8.5, 12), (8.5, 17),
         (4.5, 17), (4.5, 9.5), (2, 9.5)])
    # All files: four tiles.
    yield "all files", "kIconAllFiles", Drawing().fill_rectangles(
        [(3, 3, 6, 6), (11, 3, 6, 6), (3, 11, 6, 6), (11, 11, 6, 6)])
    # Shared with me: two people, the one in front whole.
    shared = (Drawing().draw_line_path(1.5, [circle((8, 7), 3), circle((14, 6), 2.5)])
              .fill_polygon([(2, 17.5), (3, 13), (8, 11.5), (13, 13), (14, 17.5)])
              .draw_line_strip(1.5, [(15, 11), (17.5, 12), (18.5, 16)]))
    yield "shared with me", "kIconShared", shared
    # A favourite folder: the folder drawn in outline.
    yield "favorite folder", "kIconFavoriteFolder", Drawing().draw_line_loop(
        1.5, [(2.5, 4.5), (8, 4.5), (10, 6.5), (17.5, 6.5), (17.5, 16), (2.5, 16)])
    # A favourite file: the page drawn in outline with its folded corner.
    yield "favorite file", "kIconFavoriteFile", Drawing().draw_line_loop(
        1.5, [(4.5, 2.5), (11.5, 2.5), (15.5, 6.5), (15.5, 17.5), (4.5, 17.5)]).draw_line_strip(
        1.5, [(11.5, 2.5), (11.5, 6.5), (15.5, 6.5)])
    # A saved search: the magnifying glass.
    yield "saved search", "kIconSavedSearch", (Drawing().draw_line_path(2, [circle((8.5, 8.5), 5)])
                                               .draw_lines(2.5, [((12.2, 12.2), (17, 17))]))
    # A tag: the label with its hole.
    yield "tag", "kIconTag", (Drawing().draw_line_loop(1.5, [(2.5, 2.5), (10, 2.5), (17.5, 10), (10, 17.5),
                                                             (2.5, 10)])
                              .draw_line_path(1.5, [circle((6.5, 6.5), 1.5)]))


def star_points(outer, inner):
    """The ten corners of a five-pointed star around (10, 10.5), first point up."""
    points = []
    for i in range(10):
        r = outer if i % 2 == 0 else inner
        a = math.pi / 5 * i - math.pi / 2
        points.append((10 + r * math.cos(a), 10.5 + r * math.sin(a)))
    return points


def view_icons():
    """The toolbar's own glyphs; its search and all-files titles show the sidebar's."""
    # A tray with an arrow coming down into it.
    importing = (Drawing().draw_line_strip(1.8, [(3, 12), (3, 17), (17, 17), (17, 12)])
                 .draw_lines(1.8, [((10, 2.5), (10, 12))])
                 .draw_line_strip(1.8, [(6, 8.5), (10, 12.5), (14, 8.5)]))
    yield "import", "kIconImport", importing
    yield "star outline", "kIconStarOutline", Drawing().draw_line_loop(1.5, star_points(8, 3.4))
    yield "star filled", "kIconStarFilled", Drawing().fill_polygon(star_points(8.5, 3.6))
    # A bookmark ribbon with a plus beside it: keep this search.
    save_search = (Drawing().draw_line_loop(1.6, [(3, 2.5), (11, 2.5), (11, 17.5), (7, 13.5), (3, 17.5)])
                   .draw_lines(1.8, [((15.5, 6), (15.5, 13)), ((12, 9.5), (19, 9.5))]))
    yield "save search", "kIconSaveSearch", save_search


def all_files_icons():
    # Tag folder: the folder in outline with a small tag on its body.
    yield "folder tag", "kIconFolderTag", (Drawing().draw_line_loop(
        1.5, [(2.5, 4.5), (8, 4.5), (10, 6.5), (17.5, 6.5), (17.5, 16), (2.5, 16)])
        .fill_polygon([(7, 9), (11, 9), (14, 11.5), (11, 14), (7, 14)]))
    # Move: an arrow into a folder's open side.
    yield "move", "kIconMove", (Drawing().draw_line_strip(
        1.5, [(9, 4.5), (2.5, 4.5), (2.5, 16), (17.5, 16), (17.5, 11)])
        .draw_lines(1.8, [((7, 11), (16, 3.5))])
        .fill_polygon([(17.5, 2), (17, 7.5), (12, 2.5)]))
    # Deselect: a box with a bar, the whole selection going.
    yield "deselect", "kIconDeselect", (Drawing().draw_line_loop(1.5, [(3, 3), (17, 3), (17, 17), (3, 17)])
                                        .draw_lines(2, [((6.5, 10), (13.5, 10))]))
    # The check mark of a selected row.
    yield "check", "kIconCheck", Drawing().draw_line_strip(2.5, [(4, 10.5), (8.5, 15), (16, 5)])


def write(path, comment, items):
    out = comment + ["#pragma once", "", "#include <cstdint>", "", "namespace ridaz {", ""]
    for label, name, drawing in items:
        out += array_lines(label, name, drawing.bytes())
    out.append("}  // namespace ridaz")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


def main():
    write(OUTPUT, ["// The browser's folder and document glyphs as TinyVG bytes, drawn white",
                   "// and tinted when shown. Generated by tools/gen_app_icons.py, which holds",
                   "// the drawings; do not edit."], icons())
    write(SIDEBAR_OUTPUT, ["// The sidebar's row glyphs as TinyVG bytes, drawn white and tinted when",
                           "// shown. Generated by tools/gen_app_icons.py, which holds the drawings;",
                           "// do not edit."], sidebar_icons())
    write(VIEW_OUTPUT, ["// The main view's toolbar glyphs (import, the favourite star outlined and",
                        "// filled, save search) as TinyVG bytes, drawn white and tinted when shown.",
                        "// Generated by tools/gen_app_icons.py, which holds the drawings; do not",
                        "// edit."], view_icons())
    write(ALL_FILES_OUTPUT, ["// The All files view's selection glyphs as TinyVG bytes, drawn white and",
                             "// tinted when shown. Generated by tools/gen_app_icons.py, which holds the",
                             "// drawings; do not edit."], all_files_icons())


if __name__ == "__main__":
    main()
