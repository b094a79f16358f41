#!/usr/bin/env python3
"""Writes core/search/UnicodeTables.cpp, the four read-only tables of the search
text normaliser, from a Unicode Character Database folder.

Usage: gen_unicode_tables.py UCD_DIR OUT_CPP

UCD_DIR holds UnicodeData.txt, CaseFolding.txt and DerivedNormalizationProps.txt
as the Unicode Consortium publishes them. The tables are checked against the
entry counts the tokenizer was written for, so a database of another version
fails loudly instead of slipping in.
"""

import os
import sys

VERSION = "17.0.0"
EXPECTED = {
    "decompositions": 2081,
    "decomposition_targets": 3450,
    "foldings": 1585,
    "folding_targets": 1705,
    "folding_by_length": {1: 1481, 2: 88, 3: 16},
    "classes": 968,
    "composites": 961,
}


def cps(text):
    return [int(x, 16) for x in text.split()]


def read_unicode_data(ucd):
    """Yields (code point, combining class, decomposition field)."""
    with open(os.path.join(ucd, "UnicodeData.txt"), encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split(";")
            if len(fields) < 6:
                continue
            yield int(fields[0], 16), int(fields[3]), fields[5]


def read_case_folding(ucd):
    """Yields (code point, status, mapping)."""
    with open(os.path.join(ucd, "CaseFolding.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            code, status, mapping = [x.strip() for x in line.split(";")[:3]]
            yield int(code, 16), status, cps(mapping)


def read_full_composition_exclusion(ucd):
    out = set()
    with open(os.path.join(ucd, "DerivedNormalizationProps.txt"), encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [x.strip() for x in line.split(";")]
            if fields[1] != "Full_Composition_Exclusion":
                continue
            bounds = fields[0].split("..")
            out.update(range(int(bounds[0], 16), int(bounds[-1], 16) + 1))
    return out


def build(ucd):
    classes = {}
    one_level = {}  # canonical mappings only
    for code, ccc, decomposition in read_unicode_data(ucd):
        if ccc != 0:
            classes[code] = ccc
        if decomposition and not decomposition.startswith("<"):
            one_level[code] = cps(decomposition)

    def full(code):
        if code not in one_level:
            return [code]
        out = []
        for c in one_level[code]:
            out.extend(full(c))
        return out

    def ordered(seq):
        seq = list(seq)
        for i in range(1, len(seq)):
            j = i
            k = classes.get(seq[j], 0)
            while k != 0 and j > 0 and classes.get(seq[j - 1], 0) > k:
                seq[j - 1], seq[j] = seq[j], seq[j - 1]
                j -= 1
        return seq

    decompositions = {c: ordered(full(c)) for c in one_level}

    foldings = {}
    for code, status, mapping in read_case_folding(ucd):
        if status in ("C", "F"):
            foldings[code] = mapping

    excluded = read_full_composition_exclusion(ucd)
    composites = {}
    for code, mapping in one_level.items():
        if len(mapping) == 2 and code not in excluded:
            composites[(mapping[0], mapping[1])] = code
    return decompositions, foldings, classes, composites


def check(decompositions, foldings, classes, composites):
    got = {
        "decompositions": len(decompositions),
        "decomposition_targets": sum(len(v) for v in decompositions.values()),
        "foldings": len(foldings),
        "folding_targets": sum(len(v) for v in foldings.values()),
        "folding_by_length": {n: sum(1 for v in foldings.values() if len(v) == n) for n in (1, 2, 3)},
        "classes": len(classes),
        "composites": len(composites),
    }
    if got != EXPECTED:
        sys.exit("gen_unicode_tables: counts differ from Unicode " + VERSION + ": " + repr(got))
    if any(len(v) > 4 for v in decompositions.values()) or any(len(v) > 3 for v in foldings.values()):
        sys.exit("gen_unicode_tables: a mapping is longer than the tokenizer allows")


def mapping_table(name, targets_name, mapping):
    rows, targets = [], []
    for code in sorted(mapping):
        rows.append("    {0x%04X, %d, %d}," % (code, len(targets), len(mapping[code])))
        targets.extend(mapping[code])
    lines = ["const UnicodeMapping %s[] = {" % name]
    lines += rows
    lines.append("};")
    lines.append("const char32_t %s[] = {" % targets_name)
    for i in range(0, len(targets), 8):
        lines.append("    " + " ".join("0x%04X," % t for t in targets[i:i + 8]))
    lines.append("};")
    return lines, len(mapping), len(targets)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    decompositions, foldings, classes, composites = build(sys.argv[1])
    check(decompositions, foldings, classes, composites)

    out = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode Character",
        "// Database " + VERSION + ". Do not edit: run the generator again.",
        "#include \"core/search/UnicodeTables.hpp\"",
        "",
        "namespace ridaz {",
        "namespace {",
        "",
    ]
    dec, ndec, ndect = mapping_table("decompositionRows", "decompositionTargets", decompositions)
    fold, nfold, nfoldt = mapping_table("foldingRows", "foldingTargets", foldings)
    out += dec + [""] + fold + [""]
    out.append("const UnicodeClass classRows[] = {")
    for code in sorted(classes):
        out.append("    {0x%04X, %d}," % (code, classes[code]))
    out.append("};")
    out.append("")
    out.append("const UnicodeComposite compositeRows[] = {")
    for pair in sorted(composites):
        out.append("    {0x%04X, 0x%04X, 0x%04X}," % (pair[0], pair[1], composites[pair]))
    out.append("};")
    out += [
        "",
        "}  // namespace",
        "",
        "const UnicodeMappingTable canonicalDecompositions{",
        "    std::span<const UnicodeMapping>(decompositionRows, %d)," % ndec,
        "    std::span<const char32_t>(decompositionTargets, %d)};" % ndect,
        "const UnicodeMappingTable caseFoldings{",
        "    std::span<const UnicodeMapping>(foldingRows, %d)," % nfold,
        "    std::span<const char32_t>(foldingTargets, %d)};" % nfoldt,
        "const std::span<const UnicodeClass> combiningClasses(classRows, %d);" % len(classes),
        "const std::span<const UnicodeComposite> primaryComposites(compositeRows, %d);" % len(composites),
        "",
        "}  // namespace ridaz",
        "",
    ]
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        f.write("\n".join(out))


if __name__ == "__main__":
    main()
