#!/usr/bin/env python3
"""Check the PE image of ZIZAVAZ.dll (32-bit Windows, x86).

  check-pe.py [--objdump PROG] [--map ZIZAVAZ.map] [--host HOST.exe] ZIZAVAZ.dll
  check-pe.py --self-test

Fails (exit 1, one line per fault) unless:
  - the image is a 32-bit x86 DLL whose export directory names ZIZAVAZ.dll;
  - it exports exactly the 26 names of EXPORTS below, each with its ordinal
    (1-26, the byte-wise order of the names) and nothing by ordinal only;
  - every return instruction that an export's code can reach pops exactly
    4 x its argument count bytes (the callee-pops rule of __stdcall): a
    plain `ret` or a wrong `ret imm16` anywhere on any path fails;
  - it imports from KERNEL32.dll, KELMSPOOL.dll and msvcrt.dll only
    (case-insensitive), and from KELMSPOOL.dll exactly RegOpenKeyExA,
    RegQueryValueExA and RegCloseKey.

The return check follows each export's control flow in the disassembly of
the image's code: from the export's address through fall-through and direct
jumps (conditional or not, including a tail jump into another function),
and through jump tables whose bound the preceding compare gives. Calls are
stepped over. An indirect jump that is no jump table is a tail call through
a pointer: the callee pops the arguments. Internal helpers that sit between
two exports are never scanned unless an export's code jumps into them, so
their own (cdecl) `ret` does not count.

With --map (the linker's map of the DLL), the DllMain@12 that the image
holds must come from the library's own frame/dllmain.cpp, not from the
runtime's default, and the entry point's code must call it. With --host (a
program linked against the DLL's import library), that program must import
exactly the 26 names from ZIZAVAZ.dll.

--self-test assembles two small DLLs with the MinGW-w64 toolchain, one that
must pass and one with a fault of every kind, and checks the verdicts.

Uses only the Python standard library and i686-w64-mingw32-objdump.
"""

import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile

DLL_NAME = "ZIZAVAZ.dll"

# name, ordinal, argument count (every argument is 32 bits wide).
EXPORTS = [
    ("CheckColors", 1, 5),
    ("CloseColorProfile", 2, 1),
    ("CreateColorTransformA", 3, 4),
    ("CreateColorTransformW", 4, 4),
    ("CreateDeviceLinkProfile", 5, 7),
    ("DeleteColorTransform", 6, 1),
    ("GetColorProfileElement", 7, 6),
    ("GetColorProfileElementTag", 8, 3),
    ("GetColorProfileFromHandle", 9, 3),
    ("GetColorProfileHeader", 10, 2),
    ("GetCountColorProfileElements", 11, 2),
    ("GetPS2ColorRenderingDictionary", 12, 5),
    ("GetPS2ColorRenderingIntent", 13, 4),
    ("GetPS2ColorSpaceArray", 14, 6),
    ("IsColorProfileTagPresent", 15, 3),
    ("IsColorProfileValid", 16, 2),
    ("OpenColorProfileA", 17, 4),
    ("OpenColorProfileW", 18, 4),
    ("SelectCMM", 19, 1),
    ("SetColorProfileElement", 20, 5),
    ("SetColorProfileElementReference", 21, 3),
    ("SetColorProfileElementSize", 22, 3),
    ("SetColorProfileHeader", 23, 2),
    ("TranslateBitmapBits", 24, 11),
    ("TranslateColors", 25, 6),
    ("TranslateLab2Cmyk", 26, 6),
]

ALLOWED_IMPORT_DLLS = ["KERNEL32.dll", "KELMSPOOL.dll", "msvcrt.dll"]
KELMSPOOL_FUNCTIONS = {"RegOpenKeyExA", "RegQueryValueExA", "RegCloseKey"}

DEFAULT_OBJDUMP = "i686-w64-mingw32-objdump"


def run(cmd):
    try:
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    except FileNotFoundError:
        raise SystemExit(f"check-pe: cannot run {cmd[0]}")
    if proc.returncode != 0:
        raise SystemExit(f"check-pe: {' '.join(cmd)} failed:\n{proc.stderr.strip()}")
    return proc.stdout


# ---------------------------------------------------------------------------
# The image itself: headers and sections, to read jump tables.

class Image:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        d = self.data
        if d[:2] != b"MZ":
            raise SystemExit(f"check-pe: {path}: not a PE image (no MZ header)")
        pe = struct.unpack_from("<I", d, 0x3C)[0]
        if d[pe:pe + 4] != b"PE\0\0":
            raise SystemExit(f"check-pe: {path}: not a PE image (no PE signature)")
        # COFF header: Machine (2), NumberOfSections (2), ..., SizeOfOptionalHeader
        # (2) at +16, Characteristics (2) at +18.
        self.machine, nsections = struct.unpack_from("<HH", d, pe + 4)
        opt_size, self.characteristics = struct.unpack_from("<HH", d, pe + 20)
        opt = pe + 24
        self.magic = struct.unpack_from("<H", d, opt)[0]
        # PE32 optional header: ImageBase (4) at +28.
        self.image_base = struct.unpack_from("<I", d, opt + 28)[0] if self.magic == 0x10B else 0
        # AddressOfEntryPoint (4) at +16.
        self.entry_rva = struct.unpack_from("<I", d, opt + 16)[0]
        self.sections = []
        sec = opt + opt_size
        for i in range(nsections):
            # Section header, 40 bytes: Name (8), VirtualSize (4), VirtualAddress
            # (4), SizeOfRawData (4), PointerToRawData (4), ...
            vsize, rva, raw_size, raw_ptr = struct.unpack_from("<IIII", d, sec + 40 * i + 8)
            self.sections.append((rva, max(vsize, raw_size), raw_ptr, raw_size))

    def read_u32(self, va):
        rva = va - self.image_base
        for start, size, raw_ptr, raw_size in self.sections:
            if start <= rva and rva + 4 <= start + size:
                off = rva - start
                if off + 4 > raw_size:
                    return 0  # uninitialised data
                return struct.unpack_from("<I", self.data, raw_ptr + off)[0]
        return None


# ---------------------------------------------------------------------------
# objdump -p: export and import tables.

def parse_private_headers(text):
    """The export directory and the import tables as printed by objdump -p."""
    info = {"dll_name": None, "ordinal_base": None, "eat": {}, "names": {}, "imports": {}}
    lines = text.splitlines()
    section = None
    current_dll = None
    for line in lines:
        s = line.strip()
        if s.startswith("The Export Tables"):
            section = "exports"
            continue
        if s.startswith("The Import Tables") or s.startswith("There is an import table"):
            section = "imports"
            continue
        if s.startswith("PE File Base Relocations") or s.startswith("The Function Table") \
                or s.startswith("There is a debug directory") or s.startswith("Sections:"):
            section = None
            continue
        if section == "exports":
            m = re.match(r"Name\s+[0-9a-fA-F]+\s+(\S+)$", s)
            if m:
                info["dll_name"] = m.group(1)
                continue
            m = re.match(r"Ordinal Base\s+(\d+)$", s)
            if m:
                info["ordinal_base"] = int(m.group(1))
                continue
            if s.startswith("Export Address Table --"):
                section = "eat"
                continue
        if section == "eat":
            m = re.match(r"\[\s*(\d+)\]\s*\+base\[\s*(\d+)\]\s+([0-9a-fA-F]+)\s+(Export|Forwarder) RVA", s)
            if m:
                info["eat"][int(m.group(2))] = (int(m.group(3), 16), m.group(4))
                continue
            if s.startswith("[Ordinal/Name Pointer] Table"):
                section = "names"
                continue
        if section == "names":
            m = re.match(r"\[\s*(\d+)\]\s*(?:\+base\[\s*(\d+)\]\s*)?(\S+)$", s)
            if m:
                index = int(m.group(1))
                ordinal = int(m.group(2)) if m.group(2) else index + (info["ordinal_base"] or 0)
                info["names"][m.group(3)] = ordinal
                continue
        if section == "imports":
            m = re.match(r"DLL Name:\s*(\S+)$", s)
            if m:
                current_dll = m.group(1)
                info["imports"].setdefault(current_dll, [])
                continue
            if current_dll is not None:
                m = re.match(r"[0-9a-fA-F]+\s+(\d+)\s+(\S+)", s)
                if m:
                    info["imports"][current_dll].append(m.group(2))
                elif s == "" or s.startswith("vma:"):
                    if s == "":
                        current_dll = None
                else:
                    # An import by ordinal: there is no name to check.
                    info["imports"][current_dll].append(f"<{s}>")
    return info


def check_headers(info):
    errors = []
    if info["dll_name"] != DLL_NAME:
        errors.append(f"export directory names {info['dll_name']!r}, expected {DLL_NAME!r}")
    if info["ordinal_base"] != 1:
        errors.append(f"ordinal base is {info['ordinal_base']}, expected 1")
    expected = {name: ordinal for name, ordinal, _ in EXPORTS}
    names = info["names"]
    for name in sorted(expected.keys() - names.keys()):
        errors.append(f"export {name} is missing")
    for name in sorted(names.keys() - expected.keys()):
        errors.append(f"unexpected export {name} (ordinal {names[name]})")
    for name in sorted(expected.keys() & names.keys()):
        if names[name] != expected[name]:
            errors.append(f"export {name} has ordinal {names[name]}, expected {expected[name]}")
    named_ordinals = set(names.values())
    for ordinal in sorted(info["eat"].keys() - named_ordinals):
        if info["eat"][ordinal][0] != 0:
            errors.append(f"ordinal {ordinal} is exported without a name")
    for name, ordinal in names.items():
        entry = info["eat"].get(ordinal)
        if entry is not None and entry[1] != "Export":
            errors.append(f"export {name} is a forwarder")

    allowed = {d.lower() for d in ALLOWED_IMPORT_DLLS}
    for dll, functions in sorted(info["imports"].items()):
        if dll.lower() not in allowed:
            errors.append(f"imports from {dll} ({', '.join(functions) or 'nothing'}); "
                          f"only KERNEL32.dll, KELMSPOOL.dll and msvcrt.dll are allowed")
    spool = [f for dll, fs in info["imports"].items() if dll.lower() == "kelmspool.dll" for f in fs]
    if sorted(spool) != sorted(KELMSPOOL_FUNCTIONS):
        errors.append(f"KELMSPOOL.dll supplies {', '.join(sorted(spool)) or 'nothing'}; "
                      f"expected exactly {', '.join(sorted(KELMSPOOL_FUNCTIONS))}")
    return errors


# ---------------------------------------------------------------------------
# objdump -d: the code, and each export's reachable returns.

INSN_RE = re.compile(r"^\s*([0-9a-f]+):\s+(.*?)\s*$")
LABEL_RE = re.compile(r"^([0-9a-f]+) <(.+)>:$")
PREFIXES = {"rep", "repz", "repe", "repnz", "repne", "bnd", "notrack", "lock", "data16", "ds", "cs"}
CONDITIONAL = re.compile(r"^(j(?!mp)[a-z]+|loop[a-z]*)$")
JUMP_TABLE = re.compile(r"^\*(0x[0-9a-f]+)\(,%\w+,4\)$")


def parse_disassembly(text):
    """Instructions by address, in order, and the addresses of labels."""
    insns = {}
    order = []
    labels = {}
    for line in text.splitlines():
        m = LABEL_RE.match(line)
        if m:
            labels[int(m.group(1), 16)] = m.group(2)
            continue
        m = INSN_RE.match(line)
        if not m:
            continue
        body = m.group(2).split("#")[0].strip()
        if not body or body.startswith("(bad)"):
            mnemonic, operands = body or "(bad)", ""
        else:
            parts = body.split()
            while len(parts) > 1 and parts[0] in PREFIXES:
                parts.pop(0)
            mnemonic = parts[0]
            operands = " ".join(parts[1:])
        addr = int(m.group(1), 16)
        insns[addr] = (mnemonic, operands)
        order.append(addr)
    nexts = {a: b for a, b in zip(order, order[1:])}
    return insns, order, nexts, labels


def direct_target(operands):
    # "6bf0143c <sym+0x5c>" with a symbol table, "0x6bf0143c" without.
    m = re.match(r"^(?:0x)?([0-9a-f]+)(\s+<.*>)?$", operands)
    return int(m.group(1), 16) if m else None


def jump_table_targets(image, insns, order, index, table_va):
    """Entries of a jump table; its size comes from the `cmp $N,...` (with
    an unsigned `ja`/`jae` past it) a few instructions before the jump."""
    count = None
    for back in range(1, 12):
        if index - back < 0:
            break
        mnemonic, operands = insns[order[index - back]]
        m = re.match(r"^\$(0x[0-9a-f]+|\d+),", operands)
        if mnemonic.startswith("cmp") and m:
            count = int(m.group(1), 0) + 1
            break
    if count is None or count > 4096:
        return None
    targets = []
    for i in range(count):
        value = image.read_u32(table_va + 4 * i)
        if value is None:
            return None
        targets.append(value)
    return targets


def trace_returns(image, insns, order, nexts, labels, entry, export_starts):
    """Every return reachable from `entry`: (address, bytes popped), the
    tail calls through pointers, and the faults met on the way."""
    position = {a: i for i, a in enumerate(order)}
    # Where one function ends and the next begins: the symbols, when the
    # image keeps its symbol table, and the exports in any case.
    function_starts = {a for a, name in labels.items() if not re.search(r"[.+]", name)}
    function_starts |= export_starts.keys()
    names = dict(export_starts)
    names.update(labels)
    returns, tail_calls, faults = [], [], []
    seen = set()
    work = [entry]
    while work:
        addr = work.pop()
        prev = None
        while True:
            if addr in seen:
                break
            if addr not in insns:
                faults.append(f"control reaches {addr:#x}, which is not the start of an instruction")
                break
            if prev is not None and addr in function_starts and addr != entry:
                if insns[prev][0].startswith("call"):
                    break  # after a call that does not return
                faults.append(f"code at {prev:#x} runs into {names[addr]} without returning")
                break
            seen.add(addr)
            mnemonic, operands = insns[addr]
            if mnemonic in ("ret", "retl", "retw"):
                popped = int(operands.lstrip("$"), 0) if operands else 0
                returns.append((addr, popped))
                break
            if mnemonic in ("lret", "iret", "iretl", "retf"):
                faults.append(f"{mnemonic} at {addr:#x}")
                break
            if mnemonic in ("ud2", "int3", "hlt"):
                break
            if mnemonic in ("jmp", "jmpl"):
                target = direct_target(operands)
                if target is not None:
                    work.append(target)
                    break
                m = JUMP_TABLE.match(operands)
                if m:
                    targets = jump_table_targets(image, insns, order, position[addr], int(m.group(1), 16))
                    if targets is None:
                        faults.append(f"jump table at {addr:#x} whose size cannot be found")
                    else:
                        work.extend(targets)
                    break
                tail_calls.append(addr)
                break
            if CONDITIONAL.match(mnemonic):
                target = direct_target(operands)
                if target is None:
                    faults.append(f"indirect {mnemonic} at {addr:#x}")
                else:
                    work.append(target)
            if addr not in nexts:
                faults.append(f"code at {addr:#x} runs off the end of the section")
                break
            prev, addr = addr, nexts[addr]
    return sorted(returns), tail_calls, faults


def check_returns(image, info, disassembly):
    errors = []
    insns, order, nexts, labels = parse_disassembly(disassembly)
    export_starts = {}
    for name, ordinal in info["names"].items():
        entry = info["eat"].get(ordinal)
        if entry is not None:
            export_starts[image.image_base + entry[0]] = name
    for name, _, arg_count in EXPORTS:
        ordinal = info["names"].get(name)
        entry = info["eat"].get(ordinal)
        if entry is None:
            continue  # reported with the export table
        va = image.image_base + entry[0]
        expected = 4 * arg_count
        returns, tail_calls, faults = trace_returns(image, insns, order, nexts, labels, va, export_starts)
        for fault in faults:
            errors.append(f"{name}: {fault}")
        for addr, popped in returns:
            if popped != expected:
                shown = "ret" if popped == 0 else f"ret ${popped:#x}"
                errors.append(f"{name}: {shown} at {addr:#x} pops {popped} bytes, expected {expected} "
                              f"({arg_count} x 4)")
        if not returns and not tail_calls and not faults:
            errors.append(f"{name}: no return instruction reached from {va:#x}")
    return errors


def check(path, objdump, map_path=None):
    image = Image(path)
    errors = []
    if image.machine != 0x14C or image.magic != 0x10B:
        errors.append(f"not a 32-bit x86 image (machine {image.machine:#x}, magic {image.magic:#x})")
    if not image.characteristics & 0x2000:
        errors.append("not a DLL (IMAGE_FILE_DLL is clear)")
    info = parse_private_headers(run([objdump, "-p", path]))
    errors += check_headers(info)
    disassembly = run([objdump, "-d", "--no-show-raw-insn", path])
    errors += check_returns(image, info, disassembly)
    if map_path:
        errors += check_entry(image, map_path, disassembly)
    return errors


# ---------------------------------------------------------------------------
# The entry notification and the host's view of the import library.

def map_symbol(map_text, symbol):
    """(address, input object) of `symbol` in a GNU ld map file."""
    current = None
    for line in map_text.splitlines():
        m = re.match(r"^ \.text\S*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$", line)
        if m:
            current = m.group(1).strip()
            continue
        m = re.match(r"^\s+0x([0-9a-f]+)\s+(\S+)$", line)
        if m and m.group(2) == symbol:
            return int(m.group(1), 16), current
    return None, None


def reaches(insns, nexts, start, goal, limit=20000):
    """Whether code from `start`, following direct calls and jumps, calls
    the address `goal` (a jump or running into it does not count: code
    inside the function could)."""
    seen = set()
    work = [start]
    while work and len(seen) < limit:
        addr = work.pop()
        while addr in insns and addr not in seen:
            seen.add(addr)
            mnemonic, operands = insns[addr]
            target = direct_target(operands)
            if mnemonic.startswith("call") or mnemonic.startswith("j") or mnemonic.startswith("loop"):
                if target is not None:
                    if target == goal and mnemonic.startswith("call"):
                        return True
                    work.append(target)
            if mnemonic in ("ret", "retl", "jmp", "jmpl", "ud2", "int3", "hlt") or addr not in nexts:
                break
            addr = nexts[addr]
    return False


def check_entry(image, map_path, disassembly):
    errors = []
    with open(map_path) as f:
        address, source = map_symbol(f.read(), "DllMain@12")
    if address is None:
        return [f"{map_path}: the image holds no DllMain@12"]
    if source is None or not re.search(r"frame[/\\]dllmain\.cpp\.obj$", source):
        errors.append(f"DllMain@12 comes from {source}, not from the library's frame/dllmain.cpp")
    insns, _, nexts, _ = parse_disassembly(disassembly)
    if not reaches(insns, nexts, image.image_base + image.entry_rva, address):
        errors.append(f"the entry point {image.image_base + image.entry_rva:#x} never calls DllMain@12 "
                      f"at {address:#x}")
    return errors


def check_host(path, objdump):
    info = parse_private_headers(run([objdump, "-p", path]))
    imported = [f for dll, fs in info["imports"].items() if dll.lower() == DLL_NAME.lower() for f in fs]
    expected = sorted(name for name, _, _ in EXPORTS)
    if sorted(imported) != expected:
        missing = sorted(set(expected) - set(imported))
        extra = sorted(set(imported) - set(expected))
        return [f"{path}: imports from {DLL_NAME} differ from the 26 exports: missing {missing}, "
                f"unexpected {extra}"]
    return []


# ---------------------------------------------------------------------------
# Self-test: two DLLs assembled here, one sound and one with every fault.

def self_test_sources(bad):
    """Assembly and .def for a DLL with the 26 exports. Each export loads 1
    and returns popping its arguments, except the bodies below."""
    exports = {name: args for name, _, args in EXPORTS}
    bodies = {name: f"    movl $1, %eax\n    ret ${4 * args}\n" for name, args in exports.items()}
    # Sound shapes that a naive scan gets wrong: a cdecl helper with a plain
    # ret right behind an export, a second return on a branch, a jump table,
    # a tail jump into another export, a tail call through a pointer.
    bodies["CheckColors"] = ("    call helper\n    testl %eax, %eax\n    jz 1f\n    ret $20\n"
                             "1:  xorl %eax, %eax\n    ret $20\nhelper:\n    movl $1, %eax\n    ret\n")
    bodies["SelectCMM"] = ("    movl 4(%esp), %eax\n    cmpl $2, %eax\n    ja 3f\n    jmp *table(,%eax,4)\n"
                           "1:  ret $4\n2:  xorl %eax, %eax\n    ret $4\n3:  ret $4\n"
                           "    .section .rdata\ntable:\n    .long 1b, 2b, 3b\n    .text\n")
    bodies["OpenColorProfileW"] = "    jmp _OpenColorProfileA@16\n"
    bodies["TranslateColors"] = ("    movl 4(%esp), %eax\n    jmp *(%eax)\n")
    bodies["GetColorProfileHeader"] = ("    pushl $0\n    pushl $0\n    pushl $0\n    pushl $0\n    pushl $0\n"
                                       "    call *__imp__RegOpenKeyExA@20\n"
                                       "    pushl $0\n    pushl $0\n    pushl $0\n    pushl $0\n    pushl $0\n"
                                       "    pushl $0\n    call *__imp__RegQueryValueExA@24\n"
                                       "    pushl $0\n    call *__imp__RegCloseKey@4\n    ret $8\n")
    spool = ["RegOpenKeyExA@20", "RegQueryValueExA@24", "RegCloseKey@4"]
    libs = []
    dll_name = DLL_NAME
    ordinals = {name: ordinal for name, ordinal, _ in EXPORTS}
    if bad:
        dll_name = "ZIZAVAZ2.dll"
        bodies["CloseColorProfile"] = "    ret\n"                                   # cdecl
        bodies["IsColorProfileValid"] = "    ret $12\n"                           # 3 arguments, not 2
        bodies["DeleteColorTransform"] = ("    testl %eax, %eax\n    jz 1f\n    ret $4\n"
                                          "1:  ret $8\n")                         # wrong on a branch
        bodies["SelectCMM"] = bodies["SelectCMM"].replace("2:  xorl %eax, %eax\n    ret $4",
                                                          "2:  xorl %eax, %eax\n    ret")
        bodies["CreateColorTransformW"] = "    jmp _CheckColors@20\n"             # 5 arguments, not 4
        bodies["TranslateBitmapBits"] = "    movl $1, %eax\n"                     # runs into the next one
        bodies["GetColorProfileHeader"] += "\n"
        bodies["GetColorProfileHeader"] = bodies["GetColorProfileHeader"].replace(
            "    ret $8\n", "    pushl $0\n    pushl $0\n    pushl $0\n    pushl $0\n"
                           "    call *__imp__RegEnumKeyA@16\n    pushl $0\n    pushl $0\n"
                           "    call *__imp__GetUserNameA@8\n    ret $8\n")
        spool.append("RegEnumKeyA@16")
        libs.append("-ladvapi32")
        exports["TranslateLab2CMYK"] = exports.pop("TranslateLab2Cmyk")
        bodies["TranslateLab2CMYK"] = bodies.pop("TranslateLab2Cmyk")
        ordinals["TranslateLab2CMYK"] = ordinals.pop("TranslateLab2Cmyk")
        ordinals["OpenColorProfileA"], ordinals["OpenColorProfileW"] = 18, 17
    asm = ["    .text"]
    for name in sorted(exports, key=lambda n: n.encode()):
        symbol = f"_{name}@{4 * exports[name]}"
        asm += [f"    .globl {symbol}", "    .p2align 4", f"{symbol}:", bodies[name].rstrip("\n")]
    definition = [f"LIBRARY {dll_name}", "EXPORTS"]
    definition += [f"    {n} = {n}@{4 * exports[n]} @{ordinals[n]}" for n in exports]
    spool_def = ["LIBRARY KELMSPOOL.dll", "EXPORTS"] + [f"    {s}" for s in spool]
    return "\n".join(asm) + "\n", "\n".join(definition) + "\n", "\n".join(spool_def) + "\n", libs


def build_self_test_dll(directory, bad, objdump):
    prefix = objdump[: -len("objdump")] if objdump.endswith("objdump") else "i686-w64-mingw32-"
    asm, definition, spool_def, libs = self_test_sources(bad)
    tag = "bad" if bad else "good"
    paths = {k: os.path.join(directory, f"{tag}.{k}") for k in ("s", "def", "spool.def", "spool.a", "dll")}
    for key, text in (("s", asm), ("def", definition), ("spool.def", spool_def)):
        with open(paths[key], "w") as f:
            f.write(text)
    run([prefix + "dlltool", "--machine", "i386", "--kill-at", "--dllname", "KELMSPOOL.dll",
         "--input-def", paths["spool.def"], "--output-lib", paths["spool.a"]])
    run([prefix + "gcc", "-shared", "-nostartfiles", "-nostdlib", "-Wl,-e,0", "-o", paths["dll"],
         paths["s"], paths["def"], paths["spool.a"]] + libs + ["-lkernel32"])
    return paths["dll"]


def self_test(objdump):
    expected_faults = [
        "export directory names 'ZIZAVAZ2.dll'",
        "export TranslateLab2Cmyk is missing",
        "unexpected export TranslateLab2CMYK",
        "export OpenColorProfileA has ordinal 18, expected 17",
        "export OpenColorProfileW has ordinal 17, expected 18",
        "imports from ADVAPI32.dll",
        "KELMSPOOL.dll supplies RegCloseKey, RegEnumKeyA, RegOpenKeyExA, RegQueryValueExA",
        "CloseColorProfile: ret at",
        "IsColorProfileValid: ret $0xc at",
        "DeleteColorTransform: ret $0x8 at",
        "SelectCMM: ret at",
        "CreateColorTransformW: ret $0x14 at",
        "TranslateBitmapBits: code at",
    ]
    failures = []
    prefix = objdump[: -len("objdump")] if objdump.endswith("objdump") else "i686-w64-mingw32-"
    with tempfile.TemporaryDirectory(prefix="check-pe-") as directory:
        for bad in (False, True):
            built = build_self_test_dll(directory, bad, objdump)
            # The same verdicts with and without the image's symbol table.
            stripped = built[: -len(".dll")] + ".stripped.dll"
            run([prefix + "strip", "-o", stripped, built])
            for path in (built, stripped):
                kind = ("faulty" if bad else "sound") + (" stripped" if path == stripped else "")
                errors = check(path, objdump)
                if not bad:
                    if errors:
                        failures.append(f"the {kind} DLL was refused:\n    " + "\n    ".join(errors))
                    continue
                for fault in expected_faults:
                    if not any(fault.lower() in e.lower() for e in errors):
                        failures.append(f"the {kind} DLL passed without: {fault}")
                other = [e for e in errors if not any(f.lower() in e.lower() for f in expected_faults)]
                if other:
                    failures.append(f"the {kind} DLL drew unexpected faults:\n    " + "\n    ".join(other))
    if failures:
        print("check-pe self-test FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    print(f"check-pe self-test: the sound DLL passed and all {len(expected_faults)} faults of the faulty "
          f"DLL were found, with and without symbols")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("dll", nargs="?")
    parser.add_argument("--objdump", default=DEFAULT_OBJDUMP)
    parser.add_argument("--map", help="the linker's map file of the DLL")
    parser.add_argument("--host", action="append", default=[], help="a program linked against the DLL")
    parser.add_argument("--self-test", action="store_true")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.objdump)
    if not args.dll:
        parser.error("the DLL to check is required")
    errors = check(args.dll, args.objdump, args.map)
    for host in args.host:
        errors += check_host(host, args.objdump)
    if errors:
        print(f"check-pe: {args.dll}: {len(errors)} fault(s):", file=sys.stderr)
        for e in errors:
            print(f"  {e}", file=sys.stderr)
        return 1
    print(f"check-pe: {args.dll}: OK ({len(EXPORTS)} exports, imports from "
          f"{', '.join(ALLOWED_IMPORT_DLLS)} only)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
