#!/usr/bin/env python3
"""Check the Windows release zip.

  check-dist.py [--self-test] ZIP --dll ENTRY=FILE...

Unpacks ZIP into a temporary directory and fails (exit 1, one line per
fault) unless it holds exactly the files of RELEASE_TREE below, nothing
else, and unless every DLL in it is byte for byte the FILE given for its
ENTRY with --dll: the build outputs that the PE check passed. Every DLL of
the zip must be given.

--self-test then checks a tampered copy of ZIP (LICENSE dropped, a debug
file added, bin/davadur.dll replaced by other bytes) and requires exactly
those three faults.
"""
import argparse
import filecmp
import os
import sys
import tempfile
import zipfile

# What a user unpacks: the DLLs, the forwarder for hosts without the
# spooler's KELMSPOOL.dll, what a host links with, the profiles with their
# licences, examples, and the licences. No debug files.
RELEASE_TREE = sorted([
    "LICENSE",
    "README-windows.md",
    "bin/ZIZAVAZ.dll",
    "bin/davadur.dll",
    "color/LICENSE-default_cmyk.txt",
    "color/LICENSE-sRGB.txt",
    "color/default_cmyk.icc",
    "color/sRGB.icc",
    "examples/CMakeLists.txt",
    "examples/convert.c",
    "examples/convert_colors.c",
    "examples/example_profiles.h",
    "examples/inspect.c",
    "examples/lab2cmyk.c",
    "examples/register-cmm.reg",
    "include/zizavaz.h",
    "include/zizavaz_cmm.h",
    "include/zizavaz_types.h",
    "lib/ZIZAVAZ.def",
    "lib/ZIZAVAZ.dll.a",
    "lib/ZIZAVAZ.lib",
    "lib/cmake/zizavaz/zizavaz-config-version.cmake",
    "lib/cmake/zizavaz/zizavaz-config.cmake",
    "licenses/lcms2.txt",
    "optional/KELMSPOOL.dll",
])


def check(zip_path, dlls):
    errors = []
    with tempfile.TemporaryDirectory(prefix="check-dist-") as directory:
        with zipfile.ZipFile(zip_path) as archive:
            names = archive.namelist()
            bad = archive.testzip()
            if bad is not None:
                return [f"{bad}: CRC mismatch"]
            for name in names:
                # Members are unpacked only under the directory.
                if name.startswith("/") or ".." in name.split("/"):
                    return [f"{name}: a path outside the archive's tree"]
            archive.extractall(directory)
        files = sorted(n for n in names if not n.endswith("/"))
        errors += [f"missing: {n}" for n in RELEASE_TREE if n not in files]
        errors += [f"not part of the release: {n}" for n in files if n not in RELEASE_TREE]
        errors += [f"{n} is in the zip {files.count(n)} times" for n in sorted(set(files)) if files.count(n) > 1]
        for name in files:
            if name.lower().endswith(".dll") and name not in dlls:
                errors.append(f"{name}: no checked DLL given for it (--dll {name}=FILE)")
        for name, built in sorted(dlls.items()):
            unpacked = os.path.join(directory, name)
            if not os.path.isfile(unpacked):
                continue  # reported as missing
            if not filecmp.cmp(unpacked, built, shallow=False):
                errors.append(f"{name} differs from {built}, the DLL the PE check passed")
    return errors


def self_test(zip_path, dlls):
    expected = ["missing: LICENSE", "not part of the release: bin/davadur.dll.debug",
                "bin/davadur.dll differs from"]
    with tempfile.TemporaryDirectory(prefix="check-dist-self-test-") as directory:
        tampered = os.path.join(directory, "tampered.zip")
        with zipfile.ZipFile(zip_path) as source, zipfile.ZipFile(tampered, "w") as out:
            for info in source.infolist():
                data = source.read(info)
                if info.filename == "LICENSE":
                    continue
                if info.filename == "bin/davadur.dll":
                    out.writestr("bin/davadur.dll.debug", data)
                    data = data[:-1] + bytes([data[-1] ^ 1])
                out.writestr(info, data)
        errors = check(tampered, dlls)
    failures = [f"not found: {x}" for x in expected if not any(e.startswith(x) for e in errors)]
    failures += [f"unexpected: {e}" for e in errors if not any(e.startswith(x) for x in expected)]
    if failures:
        print("check-dist self-test FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    print(f"check-dist self-test: all {len(expected)} faults of the tampered zip found")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("zip")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--dll", action="append", default=[], metavar="ENTRY=FILE")
    args = parser.parse_args()
    dlls = {}
    for spec in args.dll:
        entry, sep, built = spec.partition("=")
        if not sep or not os.path.isfile(built):
            parser.error(f"--dll {spec}: not ENTRY=FILE with an existing FILE")
        dlls[entry] = built
    errors = check(args.zip, dlls)
    if errors:
        print(f"check-dist: {args.zip}: {len(errors)} fault(s):", file=sys.stderr)
        print("\n".join(f"  {e}" for e in errors), file=sys.stderr)
        return 1
    print(f"check-dist: {args.zip}: the {len(RELEASE_TREE)} files of the release, "
          f"its {len(dlls)} DLLs the checked ones")
    return self_test(args.zip, dlls) if args.self_test else 0


if __name__ == "__main__":
    sys.exit(main())
