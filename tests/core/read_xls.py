#!/usr/bin/env python3
"""Reads a workbook back with xlrd for the workbook writer's tests.

Usage: read_xls.py WORKBOOK [STREAM_OUT]
Prints JSON: sheet names, per-row cell texts, cell types and horizontal alignments of
the first sheet, the cell texts of the further sheets, and anything xlrd logged. With STREAM_OUT, also saves the raw
"Workbook" stream taken from the compound file.
"""
import io
import json
import sys

import xlrd
import xlrd.compdoc


def main():
    path = sys.argv[1]
    log = io.StringIO()
    book = xlrd.open_workbook(path, formatting_info=True, ragged_rows=True, logfile=log)
    sheet = book.sheet_by_index(0)
    values, types, aligns = [], [], []
    for r in range(sheet.nrows):
        values.append([c.value for c in sheet.row(r)])
        types.append([c.ctype for c in sheet.row(r)])
        aligns.append([book.xf_list[c.xf_index].alignment.hor_align for c in sheet.row(r)])
    further = []
    for index in range(1, book.nsheets):
        other = book.sheet_by_index(index)
        further.append([[c.value for c in other.row(r)] for r in range(other.nrows)])
    if len(sys.argv) > 2:
        with open(path, "rb") as f:
            doc = xlrd.compdoc.CompDoc(f.read(), logfile=log)
        with open(sys.argv[2], "wb") as f:
            f.write(doc.get_named_stream("Workbook"))
    json.dump({"sheets": book.sheet_names(), "biff": book.biff_version, "codepage": book.codepage,
               "values": values, "further": further, "types": types, "aligns": aligns, "log": log.getvalue()},
              sys.stdout, ensure_ascii=True)


if __name__ == "__main__":
    main()
