#!/usr/bin/env python3
"""Prints what an .xlsx file holds as JSON, read with nothing but the standard library (zipfile
and xml.etree), as an independent check of the workbooks the program writes:

  {"parts": [...], "styles": [{"numFmtId", "font": {"name", "sz", "rgb"}, "fill", "horizontal",
   "vertical"}], "sheets": [{"name", "defaultRowHeight", "cols": [[min, max, width, style]],
   "rows": {"1": "20", ...}, "cells": [[row, column, type, style, text]]}]}

Rows and columns are 0-based in "cells"; texts have their "_xHHHH_" escapes undone.
"""
import json
import re
import sys
import zipfile
import xml.etree.ElementTree as ET

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
REL = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PKG = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def unescape(text):
    return re.sub(r"_x([0-9A-Fa-f]{4})_", lambda m: chr(int(m.group(1), 16)), text)


def string_item(element):
    """The text of an <si> or <is>: its <t> and the <t> of its runs, not the phonetic runs."""
    parts = []
    for child in element:
        if child.tag == MAIN + "t":
            parts.append(child.text or "")
        elif child.tag == MAIN + "r":
            for t in child.iter(MAIN + "t"):
                parts.append(t.text or "")
    return unescape("".join(parts))


def column_of(reference):
    column = 0
    for c in reference:
        if not c.isalpha():
            break
        column = column * 26 + ord(c.upper()) - ord("A") + 1
    return column - 1


def main(path):
    book = zipfile.ZipFile(path)
    if book.testzip() is not None:
        raise SystemExit("damaged part: " + book.testzip())
    out = {"parts": book.namelist(), "styles": [], "sheets": []}
    for name in book.namelist():
        if name.endswith(".xml") or name.endswith(".rels"):
            ET.fromstring(book.read(name))  # every part is well-formed XML
    shared = []
    if "xl/sharedStrings.xml" in book.namelist():
        shared = [string_item(si) for si in ET.fromstring(book.read("xl/sharedStrings.xml"))]
    styles = ET.fromstring(book.read("xl/styles.xml"))
    fonts = []
    for font in styles.find(MAIN + "fonts"):
        colour = font.find(MAIN + "color")
        fonts.append({"name": font.find(MAIN + "name").get("val"),
                      "sz": font.find(MAIN + "sz").get("val"),
                      "rgb": colour.get("rgb") if colour is not None else None})
    fills = []
    for fill in styles.find(MAIN + "fills"):
        pattern = fill.find(MAIN + "patternFill")
        colour = pattern.find(MAIN + "fgColor") if pattern is not None else None
        solid = pattern is not None and pattern.get("patternType") == "solid"
        fills.append(colour.get("rgb") if solid and colour is not None else None)
    for xf in styles.find(MAIN + "cellXfs"):
        alignment = xf.find(MAIN + "alignment")
        out["styles"].append({
            "numFmtId": xf.get("numFmtId"),
            "font": fonts[int(xf.get("fontId", "0"))],
            "fill": fills[int(xf.get("fillId", "0"))],
            "horizontal": alignment.get("horizontal") if alignment is not None else None,
            "vertical": alignment.get("vertical") if alignment is not None else None})
    workbook = ET.fromstring(book.read("xl/workbook.xml"))
    relations = {r.get("Id"): r.get("Target")
                 for r in ET.fromstring(book.read("xl/_rels/workbook.xml.rels"))
                 if r.tag == PKG + "Relationship"}
    for sheet in workbook.find(MAIN + "sheets"):
        part = "xl/" + relations[sheet.get(REL + "id")]
        root = ET.fromstring(book.read(part))
        format_pr = root.find(MAIN + "sheetFormatPr")
        entry = {"name": sheet.get("name"),
                 "defaultRowHeight": format_pr.get("defaultRowHeight")
                 if format_pr is not None else None,
                 "cols": [], "rows": {}, "cells": []}
        cols = root.find(MAIN + "cols")
        for col in (cols if cols is not None else []):
            entry["cols"].append([int(col.get("min")), int(col.get("max")),
                                  col.get("width"), col.get("style")])
        for row in root.find(MAIN + "sheetData"):
            r = int(row.get("r")) - 1
            entry["rows"][str(r)] = row.get("ht")
            for cell in row:
                kind = cell.get("t", "n")
                value = cell.find(MAIN + "v")
                if kind == "inlineStr":
                    text = string_item(cell.find(MAIN + "is"))
                elif kind == "s":
                    text = shared[int(value.text)]
                else:
                    text = value.text if value is not None else ""
                entry["cells"].append([r, column_of(cell.get("r")), kind,
                                       int(cell.get("s", "0")), text])
        out["sheets"].append(entry)
    json.dump(out, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main(sys.argv[1])
