#!/usr/bin/env python3
"""Reads a compound file back with xlrd's container reader for the container writer's tests.

Usage: read_compound.py FILE STREAM_NAME STREAM_OUT
Saves the named stream to STREAM_OUT and prints JSON: what the reader logged (in its
checking mode), the sectors no part of the file accounts for (neither the allocation
table nor its extension, the directory or the stream), and the table's and extension's
own sectors that the table does not mark as such. Exits 1 when the reader refuses.
"""
import io
import json
import sys

import xlrd.compdoc


def main():
    path, name, out = sys.argv[1:4]
    log = io.StringIO()
    with open(path, "rb") as f:
        mem = f.read()
    try:
        doc = xlrd.compdoc.CompDoc(mem, logfile=log, DEBUG=1)
        stream = doc.get_named_stream(name)
    except xlrd.compdoc.CompDocError as e:
        print("reader failed: %s" % e)
        sys.exit(1)
    if stream is None:
        print("reader failed: no stream named %s" % name)
        sys.exit(1)
    with open(out, "wb") as f:
        f.write(stream)
    # The reader marks what it read: 1 the table's extension, 2 the table, 3 the directory.
    marks = {1: -4, 2: -3}
    json.dump({"log": log.getvalue(),
               "unaccounted": [s for s, used in enumerate(doc.seen) if not used],
               "mismarked": [s for s, used in enumerate(doc.seen) if used in marks and doc.SAT[s] != marks[used]]},
              sys.stdout)


if __name__ == "__main__":
    main()
