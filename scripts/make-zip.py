#!/usr/bin/env python3
"""Zip a directory tree reproducibly.

  make-zip.py DIR OUT.zip

Every file under DIR, in byte-wise order of its path, stored with the same
time stamp (1980-01-01, the earliest a zip entry holds), mode 0644 and
deflate level 9, and no directory entries: the archive depends on the
files' contents and names only. OUT.zip is written beside itself first and
renamed into place, so a failure leaves no partial archive.
"""
import os
import sys
import zipfile


def main():
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    root, out = sys.argv[1], sys.argv[2]
    paths = []
    for directory, dirs, files in os.walk(root):
        for name in files:
            full = os.path.join(directory, name)
            paths.append(os.path.relpath(full, root).replace(os.sep, "/"))
    if not paths:
        print(f"make-zip: {root} holds no files", file=sys.stderr)
        return 1
    partial = out + ".partial"
    try:
        with zipfile.ZipFile(partial, "w") as archive:
            for path in sorted(paths, key=lambda p: p.encode()):
                info = zipfile.ZipInfo(path, date_time=(1980, 1, 1, 0, 0, 0))
                info.create_system = 3  # Unix, so that the mode below is read
                info.external_attr = 0o100644 << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(os.path.join(root, path), "rb") as f:
                    archive.writestr(info, f.read(), compresslevel=9)
        os.replace(partial, out)
    except BaseException:
        if os.path.exists(partial):
            os.remove(partial)
        raise
    return 0


if __name__ == "__main__":
    sys.exit(main())
