#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/.

profile_readers: small real profiles of the machine (icc-profiles-free,
colord-data, ghostscript's), each behind a 16-byte control block (see
profile_readers_fuzzer.cpp), plus a few hand-made files at the edges of the
layout. davadur_transform: the same profiles behind its 4-byte control
block. The registry seeds are hand-written .reg files kept as they are.
Run again only to refresh the seeds; the fuzzers never write here.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ICC = "/usr/share/color/icc"
PROFILES = [
    "Gray.icc", "ghostscript/ps_gray.icc", "ghostscript/a98.icc", "LStar-RGB.icc",
    "ghostscript/lab.icc", "CineLogCurve.icc", "ghostscript/srgb.icc", "ghostscript/ps_cmyk.icc",
    "colord/Gamma5000K.icc", "sRGB.icc", "colord/SMPTE-C-RGB.icc",
]


def control(flags, tag_or_entry, index, offset, room):
    return struct.pack("<BIIIH", flags, tag_or_entry, index, offset, room) + b"\0"


def handmade():
    header = bytearray(128)
    header[36:40] = b"acsp"
    files = {
        "empty": b"",
        "header_only": bytes(header),
        "count_only_zero": bytes(header) + struct.pack(">I", 0),
        "count_huge": bytes(header) + struct.pack(">I", 0xFFFFFFFF) + b"desc" + struct.pack(">II", 144, 4),
    }
    # Two entries for one tag, an element past the end, a zero-size one.
    body = bytes(header) + struct.pack(">I", 4)
    body += b"desc" + struct.pack(">II", 180, 8)
    body += b"desc" + struct.pack(">II", 188, 4)
    body += b"cprt" + struct.pack(">II", 180, 0x1000)
    body += b"wtpt" + struct.pack(">II", 192, 0)
    body += b"ELEMENT1" + b"DUPE"
    files["table_edges"] = body
    return files


def main():
    readers = os.path.join(HERE, "corpus", "profile_readers")
    davadur = os.path.join(HERE, "corpus", "davadur_transform")
    os.makedirs(readers, exist_ok=True)
    os.makedirs(davadur, exist_ok=True)
    for i, name in enumerate(PROFILES):
        path = os.path.join(ICC, name)
        if not os.path.exists(path):
            continue
        data = open(path, "rb").read()
        stem = name.replace("/", "_").rsplit(".", 1)[0]
        # Tag from the table (entry i), position 1, from offset 0 or 8.
        open(os.path.join(readers, stem), "wb").write(control(4, i, 1, 8 * (i % 2), 64) + data)
        # Intents and flags for the module: perceptual, sRGB logical space.
        open(os.path.join(davadur, stem), "wb").write(bytes([i % 4, 1 if i % 3 else 0, 0, 0]) + data)
    for stem, data in handmade().items():
        open(os.path.join(readers, stem), "wb").write(control(4, 0, 1, 0, 16) + data)
    # A finding: a color space field that names no space, the file used as
    # the logical color space's own profile.
    srgb = bytearray(open(os.path.join(ICC, "ghostscript/srgb.icc"), "rb").read())
    srgb[16:20] = bytes([0xA4, 0x52, 0x41, 0x59])
    open(os.path.join(davadur, "regress_colorspace"), "wb").write(bytes([1, 1, 0, 0]) + bytes(srgb))


if __name__ == "__main__":
    main()
