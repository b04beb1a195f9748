#!/usr/bin/python3
"""Check the PE image of a Windows DLL (x86 or x64) against its export list.

  check-pe.py [--arch x64] --exports LIST --module NAME [--import DLL[=F,G...|=@LIST]]...
              [--map MAP --dllmain SOURCE] [--host HOST.exe]... DLL
  check-pe.py --self-test [--arch x64] [--toolchain PREFIX]

LIST: "name ordinal arguments [forward]" per export, # for comments
(src/exports.txt is ZIZAVAZ.dll's). Options may come from @FILE, one per
line. Fails (exit 1, one line per fault) unless the image is a DLL for the
architecture (--arch: x86, the default, or x64) whose headers give 6.0 as
the oldest Windows (operating system and subsystem version: the imports
need Vista's condition variables), whose export directory names NAME, that exports exactly the listed
names with their ordinals (base 1), nothing by ordinal only, forwards
exactly the exports LIST gives a target (to it), and imports from the
--import DLLs only (case-insensitive; from one given with functions, exactly
those, or the names of an export list given as @LIST), and unless, on x86,
every return that an export's code can reach pops 4 x its argument count
bytes (__stdcall: the callee pops), and on x64 every export's code is
covered by an entry of the unwind table (.pdata, with its unwind
information in the image), which Windows needs to walk the stack through
it. x64 has one calling convention: nothing to check there.

That check decodes each export's code, following fall-through, direct and
conditional jumps (into other exports too) and jump tables bounded by the
compare before them. Calls are stepped over; an indirect jump that is no
jump table is a tail call through a pointer (its callee pops). Running into
another export without returning is a fault. Only the export addresses mark
where functions begin, so a stripped image gets the same verdicts.

A DLL whose exports are all forwarders must have no entry point. --version:
the VERSIONINFO resource must give that file and product version and NAME
as the original file name. --expect
FAULT (repeatable) checks a DLL with planted faults: it passes only if every
FAULT is found (as a substring of a reported fault) and nothing else is.

--map: DllMain (DllMain@12 on x86) must come from the object of SOURCE, and
the entry point's code must call it. --host: a program linked against the DLL's import library
must import exactly the listed names from NAME. --self-test builds a sound
and a faulty DLL with the MinGW-w64 toolchain for the architecture and
checks the verdicts.
Needs python3-pefile and python3-capstone.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile

import capstone
import pefile
from capstone import x86

# Per architecture: the machine and optional header magic, the decoder, the
# name DllMain has in the map file, the self-test's default toolchain.
ARCHES = {
    "x86": dict(machine=0x14C, magic=0x10B, what="32-bit x86", mode=capstone.CS_MODE_32,
                dllmain="DllMain@12", toolchain="i686-w64-mingw32-"),
    "x64": dict(machine=0x8664, magic=0x20B, what="x64", mode=capstone.CS_MODE_64,
                dllmain="DllMain", toolchain="x86_64-w64-mingw32-"),
}
# The oldest Windows the DLLs' imports allow (condition variables): 6.0.
WINDOWS_VERSION = (6, 0)


def decoder(arch):
    d = capstone.Cs(capstone.CS_ARCH_X86, ARCHES[arch]["mode"])
    d.detail = True
    return d


def read_exports(lines, source):
    """{name: (ordinal, arguments, forward or None)} from an export list."""
    exports = {}
    for number, line in enumerate(lines, 1):
        fields = line.split("#")[0].split()
        if not fields:
            continue
        if len(fields) not in (3, 4) or not (fields[1].isdigit() and fields[2].isdigit()):
            raise SystemExit(f"check-pe: {source}:{number}: not \"name ordinal arguments [forward]\"")
        exports[fields[0]] = (int(fields[1]), int(fields[2]), fields[3] if len(fields) == 4 else None)
    return exports


def imports_of(pe):
    """{DLL name: [function names, '#n' for an import by ordinal]}."""
    return {e.dll.decode(): [i.name.decode() if i.name else f"#{i.ordinal}" for i in e.imports]
            for e in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])}


class Code:
    """The image's executable bytes, decoded one instruction at a time."""

    def __init__(self, pe, arch="x86"):
        self.pe, self.base, self.decoder = pe, pe.OPTIONAL_HEADER.ImageBase, decoder(arch)

    def at(self, va):
        section = self.pe.get_section_by_rva(va - self.base)
        if section is None or not section.IMAGE_SCN_MEM_EXECUTE:
            return None
        return next(self.decoder.disasm(self.pe.get_data(va - self.base, 15), va, 1), None)

    def jump_table(self, insn, recent):
        """Targets of `jmp [table + reg*4]`, as many as the nearest `cmp reg, N`
        on the way to it allows (N + 1, an unsigned `ja` past it), or None."""
        mem = insn.operands[0].mem
        bound = next((i.operands[1].imm for i in reversed(recent) if i.mnemonic == "cmp" and
                      i.operands[0].type == x86.X86_OP_REG and i.operands[0].reg == mem.index and
                      i.operands[1].type == x86.X86_OP_IMM), None)
        if bound is None or not 0 <= bound < 4096:
            return None
        targets = [self.pe.get_dword_at_rva(mem.disp + 4 * i - self.base) for i in range(bound + 1)]
        return None if None in targets else targets

    def walk(self, start, stops=(), follow_calls=False):
        """Follows the control flow from `start`. Returns (returns as (va,
        bytes popped), tail calls through pointers, faults, direct call
        targets). Running into an address of `stops` without a return is a
        fault, unless the code before it was a call (one that does not return)."""
        returns, tails, faults, calls, seen = [], [], [], set(), set()
        work = [(start, [])]
        while work:
            va, recent = work.pop()
            prev = None
            while va not in seen:
                if prev is not None and va in stops:
                    if prev.group(capstone.CS_GRP_CALL):
                        break
                    faults.append(f"code at {prev.address:#x} runs into the export at {va:#x} without returning")
                    break
                insn = self.at(va)
                if insn is None:
                    faults.append(f"control reaches {va:#x}, which is no code")
                    break
                seen.add(va)
                recent = (recent + [insn])[-12:]
                op = insn.operands[0] if insn.operands else None
                direct = op.imm if op is not None and op.type == x86.X86_OP_IMM else None
                mnemonic = insn.mnemonic.split()[-1]  # without a rep/bnd/notrack prefix
                if mnemonic == "ret":
                    returns.append((va, direct or 0))
                    break
                if insn.group(capstone.CS_GRP_IRET) or mnemonic == "retf":
                    faults.append(f"{mnemonic} at {va:#x}")
                    break
                if mnemonic in ("ud2", "int3", "hlt"):
                    break
                if insn.group(capstone.CS_GRP_CALL) and direct is not None:
                    calls.add(direct)
                    if follow_calls:
                        work.append((direct, []))
                if mnemonic == "jmp":
                    if direct is not None:
                        work.append((direct, recent))
                    elif op.type == x86.X86_OP_MEM and op.mem.base == 0 and op.mem.index and op.mem.scale == 4:
                        targets = self.jump_table(insn, recent)
                        if targets is None:
                            faults.append(f"jump table at {va:#x} whose size cannot be found")
                        work += [(t, recent) for t in targets or []]
                    else:
                        tails.append(va)
                    break
                if insn.group(capstone.CS_GRP_JUMP):
                    if direct is None:
                        faults.append(f"indirect {mnemonic} at {va:#x}")
                    else:
                        work.append((direct, recent))
                prev, va = insn, va + insn.size
        return sorted(returns), tails, faults, calls


def unwind_faults(pe, exports):
    """x64: the exports (name: RVA) whose code no unwind table entry covers,
    and entries whose unwind information lies outside the image."""
    entries = getattr(pe, "DIRECTORY_ENTRY_EXCEPTION", [])
    faults = []
    for e in entries:
        if e.unwindinfo is None or pe.get_section_by_rva(e.struct.UnwindData) is None:
            faults.append(f"unwind entry {e.struct.BeginAddress:#x}-{e.struct.EndAddress:#x} has no unwind "
                          f"information in the image")
    for name, rva in sorted(exports.items()):
        if not any(e.struct.BeginAddress <= rva < e.struct.EndAddress for e in entries):
            faults.append(f"{name}: no unwind table entry covers its code at {pe.OPTIONAL_HEADER.ImageBase + rva:#x}")
    return faults


def check(path, exports, module, allowed, map_path=None, dllmain=None, arch="x86"):
    pe = pefile.PE(path)
    errors = []
    a = ARCHES[arch]
    if pe.FILE_HEADER.Machine != a["machine"] or pe.OPTIONAL_HEADER.Magic != a["magic"]:
        errors.append(f"not an {a['what']} image (machine {pe.FILE_HEADER.Machine:#x})"
                      if arch == "x64" else f"not a 32-bit x86 image (machine {pe.FILE_HEADER.Machine:#x})")
    if not pe.is_dll():
        errors.append("not a DLL (IMAGE_FILE_DLL is clear)")
    o = pe.OPTIONAL_HEADER
    for what, version in (("operating system", (o.MajorOperatingSystemVersion, o.MinorOperatingSystemVersion)),
                          ("subsystem", (o.MajorSubsystemVersion, o.MinorSubsystemVersion))):
        if version != WINDOWS_VERSION:
            errors.append(f"{what} version {version[0]}.{version[1]}, expected "
                          f"{WINDOWS_VERSION[0]}.{WINDOWS_VERSION[1]}")
    table = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    name = pe.get_string_at_rva(table.struct.Name).decode() if table else None
    if name != module:
        errors.append(f"export directory names {name!r}, expected {module!r}")
    if table and table.struct.Base != 1:
        errors.append(f"ordinal base is {table.struct.Base}, expected 1")
    symbols = {s.name.decode(): s for s in table.symbols if s.name} if table else {}
    errors += [f"ordinal {s.ordinal} is exported without a name"
               for s in (table.symbols if table else []) if not s.name and s.address]
    errors += [f"export {n} is missing" for n in sorted(exports.keys() - symbols.keys())]
    errors += [f"unexpected export {n} (ordinal {symbols[n].ordinal})" for n in sorted(symbols.keys() - exports.keys())]
    code = Code(pe, arch)
    starts = {code.base + s.address for s in symbols.values() if not s.forwarder}
    if arch == "x64":
        errors += unwind_faults(pe, {n: s.address for n, s in symbols.items() if not s.forwarder})
    for n in sorted(exports.keys() & symbols.keys()):
        (ordinal, args, forward), symbol = exports[n], symbols[n]
        if symbol.ordinal != ordinal:
            errors.append(f"export {n} has ordinal {symbol.ordinal}, expected {ordinal}")
        got = symbol.forwarder.decode() if symbol.forwarder else None
        if got != forward:
            errors.append(f"export {n} forwards to {got}, expected {forward}")
        if got or forward or arch == "x64":
            continue
        va = code.base + symbol.address
        returns, tails, faults, _ = code.walk(va, starts - {va})
        errors += [f"{n}: {fault}" for fault in faults]
        errors += [f"{n}: {'ret' if popped == 0 else f'ret {popped:#x}'} at {at:#x} pops {popped} bytes, "
                   f"expected {4 * args} ({args} x 4)" for at, popped in returns if popped != 4 * args]
        if not returns and not tails and not faults:
            errors.append(f"{n}: no return reached from {va:#x}")
    for dll, functions in sorted(imports_of(pe).items()):
        rule = allowed.get(dll.lower(), False)
        if rule is False:
            errors.append(f"imports from {dll} ({', '.join(functions)}), which is not allowed")
        elif rule is not None and sorted(functions) != sorted(rule):
            errors.append(f"{dll} supplies {', '.join(sorted(functions))}; expected exactly {', '.join(sorted(rule))}")
    # A DLL that only forwards (the optional KELMSPOOL.dll) must run nothing
    # when loaded: the loader resolves its names in the target libraries.
    if exports and all(forward for _, _, forward in exports.values()) and pe.OPTIONAL_HEADER.AddressOfEntryPoint:
        errors.append(f"entry point at {code.base + pe.OPTIONAL_HEADER.AddressOfEntryPoint:#x}, "
                      "but every export is a forwarder: the DLL must run no code")
    if map_path:
        errors += check_dllmain(code, pe.OPTIONAL_HEADER.AddressOfEntryPoint, map_path, dllmain, a["dllmain"])
    return errors


def check_version(path, version, module):
    """The VERSIONINFO resource: file and product version VERSION (fixed part
    VERSION.0, and the strings), original file name MODULE."""
    pe = pefile.PE(path)
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not fixed:
        return ["no VERSIONINFO resource"]
    errors = []
    numbers = [int(n) for n in version.split(".")] + [0]
    want_ms, want_ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
    for what, ms, ls in (("file", fixed[0].FileVersionMS, fixed[0].FileVersionLS),
                         ("product", fixed[0].ProductVersionMS, fixed[0].ProductVersionLS)):
        if (ms, ls) != (want_ms, want_ls):
            errors.append(f"VERSIONINFO {what} version {ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}, "
                          f"expected {version}.0")
    strings = {}
    for info in (i for group in getattr(pe, "FileInfo", []) for i in group):
        for table in getattr(info, "StringTable", []):
            strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
    for key, want in (("FileVersion", version), ("ProductVersion", version), ("OriginalFilename", module)):
        if strings.get(key) != want:
            errors.append(f"VERSIONINFO {key} is {strings.get(key)!r}, expected {want!r}")
    return errors


def check_dllmain(code, entry_rva, map_path, source, symbol="DllMain@12"):
    """DllMain (`symbol` in the map) is taken from the object compiled from
    `source`, and the entry point's code (following direct calls and jumps)
    calls it."""
    address = obj = current = None
    with open(map_path) as f:
        for line in f:
            m = re.match(r"^ \.text\S*\s+0x[0-9a-f]+\s+0x[0-9a-f]+\s+(\S.*)$", line)
            if m:
                current = m.group(1).strip()
            m = re.match(rf"^\s+0x([0-9a-f]+)\s+_?{re.escape(symbol)}$", line)
            if m:
                address, obj = int(m.group(1), 16), current
    if address is None:
        return [f"{map_path}: the image holds no {symbol}"]
    errors = []
    wanted = re.escape(source).replace("/", r"[/\\]")
    if obj is None or not re.search(rf"(^|[/\\]){wanted}\.obj$", obj):
        errors.append(f"{symbol} comes from {obj}, not from {source}")
    entry = code.base + entry_rva
    if address not in code.walk(entry, follow_calls=True)[3]:
        errors.append(f"the entry point {entry:#x} never calls {symbol} at {address:#x}")
    return errors


def check_host(path, exports, module):
    imported = [f for dll, fs in imports_of(pefile.PE(path)).items() if dll.lower() == module.lower() for f in fs]
    if sorted(imported) != sorted(exports):
        return [f"{path}: imports from {module} differ from the export list: missing "
                f"{sorted(exports.keys() - set(imported))}, unexpected {sorted(set(imported) - exports.keys())}"]
    return []


# Self-test: a DLL whose exports each load 1 and return popping their
# arguments, except for the bodies below; Lambda is a forwarder.
SELF_TEST_LIST = ["Alpha 1 5", "Beta 2 1", "Delta 3 4", "Epsilon 4 2", "Eta 5 6", "Gamma 6 4", "Iota 7 2",
                  "Kappa 8 3", "Lambda 9 1 KERNEL32.GetTickCount", "Theta 10 11", "Zeta 11 1"]
SELF_TEST_IMPORTS = {"helper.dll": ["Open", "Query", "Close"]}
# Sound shapes that a naive scan gets wrong: a cdecl helper with a plain ret
# right behind an export, a second return on a branch, a jump table, a tail
# jump into another export, a tail call through a pointer.
SOUND = {
    "Alpha": "call helper\n testl %eax, %eax\n jz 1f\n ret $20\n1: xorl %eax, %eax\n ret $20\n"
             "helper: movl $1, %eax\n ret",
    "Gamma": "movl 4(%esp), %eax\n cmpl $2, %eax\n ja 3f\n jmp *table(,%eax,4)\n1: ret $16\n"
             "2: xorl %eax, %eax\n ret $16\n3: ret $16\n .section .rdata\ntable: .long 1b, 2b, 3b\n .text",
    "Delta": "jmp _Gamma@16",
    "Eta": "movl 4(%esp), %eax\n jmp *(%eax)",
    "Iota": "pushl $0\n call *__imp__Open@4\n pushl $0\n pushl $0\n call *__imp__Query@8\n"
            " pushl $0\n call *__imp__Close@4\n ret $8",
}
# The faulty DLL: these bodies, Kappa exported as KAPPA, the ordinals of Alpha
# and Delta swapped, Lambda forwarded elsewhere, its own module name, and an
# import that HELPER.dll does not allow. Each fault must be reported.
FAULTY = {
    "Beta": "ret",
    "Epsilon": "ret $12",
    "Zeta": "testl %eax, %eax\n jz 1f\n ret $4\n1: ret $8",
    "Gamma": SOUND["Gamma"].replace("2: xorl %eax, %eax\n ret $16", "2: xorl %eax, %eax\n ret"),
    "Delta": "jmp _Alpha@20",
    "Theta": "movl $1, %eax",
    "Iota": SOUND["Iota"].replace(" ret $8", " call *__imp__Extra@0\n call *__imp__Other@0\n ret $8"),
}
FAULTS = [
    "export directory names 'FAULTY.dll'", "export Kappa is missing", "unexpected export KAPPA",
    "export Alpha has ordinal 3, expected 1", "export Delta has ordinal 1, expected 3",
    "export Lambda forwards to KERNEL32.GetTickCount64", "Beta: ret at", "Epsilon: ret 0xc at",
    "Zeta: ret 0x8 at", "Gamma: ret at", "Delta: ret 0x14 at", "Theta: code at",
    "HELPER.dll supplies Close, Extra, Open, Query", "imports from OTHER.dll (Other)",
    "operating system version 4.0", "subsystem version 4.0",
]

# The x64 self-test: every sound export with its unwind entry (.seh_proc),
# one calling the helper's imports. The faulty DLL: Beta without an unwind
# entry, Kappa exported as KAPPA, an import from OTHER.dll, its own module
# name, and the linker's default versions.
SELF_TEST_LIST_X64 = ["Alpha 1 5", "Beta 2 1", "Gamma 3 2", "Kappa 4 3", "Lambda 5 1 KERNEL32.GetTickCount"]
SELF_TEST_CALLS_X64 = {"Gamma": ["Open", "Query", "Close"]}
FAULTS_X64 = [
    "export directory names 'FAULTY.dll'", "export Kappa is missing", "unexpected export KAPPA",
    "Beta: no unwind table entry covers its code", "imports from OTHER.dll (Other)",
    "operating system version 4.0", "subsystem version 5.2",
]
VERSION_FLAGS = ["-Wl,--major-os-version,6,--minor-os-version,0",
                 "-Wl,--major-subsystem-version,6,--minor-subsystem-version,0"]


def x64_body(name, calls, unwind):
    """An export that calls `calls` through the import table and returns 1,
    with its unwind entry when `unwind`."""
    body = [f" .globl {name}", f" .def {name}; .scl 2; .type 32; .endef", " .p2align 4"]
    seh = lambda directive: [f" {directive}"] if unwind else []  # noqa: E731
    body += seh(f".seh_proc {name}") + [f"{name}:", " subq $40, %rsp"] + seh(".seh_stackalloc 40")
    body += seh(".seh_endprologue") + [f" call *__imp_{c}(%rip)" for c in calls]
    body += [" movl $1, %eax", " addq $40, %rsp", " ret"] + seh(".seh_endproc")
    return body


def self_test_dll_x64(directory, toolchain, faulty):
    """Builds the sound or the faulty x64 DLL; returns it and its stripped copy."""
    exports = read_exports(SELF_TEST_LIST_X64, "self-test")
    module = "FAULTY.dll" if faulty else "SOUND.dll"
    asm, definition = [" .text"], [f"LIBRARY {module}", "EXPORTS"]
    for name, (ordinal, _, forward) in sorted(exports.items()):
        if forward:
            definition.append(f" {name} = {forward} @{ordinal}")
            continue
        calls = SELF_TEST_CALLS_X64.get(name, []) + (["Other"] if faulty and name == "Gamma" else [])
        if faulty and name == "Kappa":
            name = "KAPPA"
        asm += x64_body(name, calls, unwind=not (faulty and name == "Beta"))
        definition.append(f" {name} @{ordinal}")
    return link_self_test(directory, toolchain, asm, definition, "Open\nQuery\nClose\n", "Other\n",
                          [] if faulty else VERSION_FLAGS)


def link_self_test(directory, toolchain, asm, definition, helper, other, flags):
    p = lambda file: os.path.join(directory, file)  # noqa: E731
    for file, text in [("dll.s", asm), ("dll.def", definition), ("helper.def", ["LIBRARY HELPER.dll", "EXPORTS", helper]),
                       ("other.def", ["LIBRARY OTHER.dll", "EXPORTS", other])]:
        with open(p(file), "w") as f:
            f.write("\n".join(text) + "\n")
    for lib in ("helper", "other"):
        run([toolchain + "dlltool", "--kill-at", "--input-def", p(f"{lib}.def"), "--output-lib", p(f"{lib}.a")])
    run([toolchain + "gcc", "-shared", "-nostartfiles", "-nostdlib", "-Wl,-e,0", *flags, "-o", p("test.dll"),
         p("dll.s"), p("dll.def"), p("helper.a"), p("other.a")])
    run([toolchain + "strip", "-o", p("stripped.dll"), p("test.dll")])
    return [p("test.dll"), p("stripped.dll")]


def self_test_dll(directory, toolchain, faulty):
    """Builds the sound or the faulty DLL; returns it and its stripped copy."""
    exports = read_exports(SELF_TEST_LIST, "self-test")
    table = {n: (o, a, fw, SOUND.get(n, f"movl $1, %eax\n ret ${4 * a}")) for n, (o, a, fw) in exports.items()}
    module, helper = "SOUND.dll", "Open@4\nQuery@8\nClose@4\n"
    if faulty:
        module, helper = "FAULTY.dll", helper + "Extra@0\n"
        table = {n: (o, a, fw, FAULTY.get(n, body)) for n, (o, a, fw, body) in table.items()}
        table["KAPPA"] = table.pop("Kappa")
        table["Alpha"], table["Delta"] = (3,) + table["Alpha"][1:], (1,) + table["Delta"][1:]
        table["Lambda"] = table["Lambda"][:2] + ("KERNEL32.GetTickCount64", None)
    asm, definition = [" .text"], [f"LIBRARY {module}", "EXPORTS"]
    for name, (ordinal, args, forward, body) in sorted(table.items()):
        if forward:
            definition.append(f" {name} = {forward} @{ordinal}")
            continue
        asm += [f" .globl _{name}@{4 * args}", " .p2align 4", f"_{name}@{4 * args}:", " " + body]
        definition.append(f" {name} = {name}@{4 * args} @{ordinal}")
    return link_self_test(directory, toolchain, asm, definition, helper, "Other@0", [] if faulty else VERSION_FLAGS)


def run(cmd):
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True)
    except FileNotFoundError:
        raise SystemExit(f"check-pe: cannot run {cmd[0]}")
    if proc.returncode != 0:
        raise SystemExit(f"check-pe: {' '.join(cmd)} failed:\n{proc.stderr.strip()}")


def self_test(toolchain, arch):
    failures = []
    x64 = arch == "x64"
    exports = read_exports(SELF_TEST_LIST_X64 if x64 else SELF_TEST_LIST, "self-test")
    build, faults = (self_test_dll_x64, FAULTS_X64) if x64 else (self_test_dll, FAULTS)
    for faulty in (False, True):
        with tempfile.TemporaryDirectory(prefix="check-pe-") as directory:
            for path in build(directory, toolchain, faulty):
                kind = ("faulty" if faulty else "sound") + (" stripped" if "stripped" in path else "")
                errors = check(path, exports, "SOUND.dll", SELF_TEST_IMPORTS, arch=arch)
                expected = faults if faulty else []
                failures += [f"the {kind} DLL passed without: {x}" for x in expected if not any(x in e for e in errors)]
                failures += [f"the {kind} DLL drew: {e}" for e in errors if not any(x in e for x in expected)]
    if failures:
        print("check-pe self-test FAILED:\n  " + "\n  ".join(failures), file=sys.stderr)
        return 1
    print(f"check-pe self-test ({arch}): the sound DLL passed and all {len(faults)} faults of the faulty DLL "
          "were found, with and without symbols")
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0], fromfile_prefix_chars="@")
    parser.add_argument("dll", nargs="?")
    parser.add_argument("--exports", help="the export list")
    parser.add_argument("--module", help="the module name the export directory must give")
    parser.add_argument("--import", dest="imports", action="append", default=[], metavar="DLL[=F,G...|=@LIST]",
                        help="a DLL the image may import from, and if given, exactly which functions "
                             "(or the names of an export list)")
    parser.add_argument("--map", help="the linker's map file of the DLL")
    parser.add_argument("--dllmain", metavar="SOURCE", help="the source DllMain@12 must be compiled from")
    parser.add_argument("--host", action="append", default=[], help="a program linked against the DLL")
    parser.add_argument("--version", help="the file and product version VERSIONINFO must give (X.Y.Z)")
    parser.add_argument("--expect", action="append", default=[], metavar="FAULT",
                        help="a fault planted in the DLL: pass only if exactly the expected faults are found")
    parser.add_argument("--self-test", action="store_true")
    parser.add_argument("--arch", choices=sorted(ARCHES), default="x86", help="the DLL's architecture")
    parser.add_argument("--toolchain", help="prefix of the self-test's gcc (default: MinGW-w64 for --arch)")
    args = parser.parse_args()
    if args.self_test:
        return self_test(args.toolchain or ARCHES[args.arch]["toolchain"], args.arch)
    if not (args.dll and args.exports and args.module) or bool(args.map) != bool(args.dllmain):
        parser.error("a DLL, --exports and --module are required, and --map goes with --dllmain")
    with open(args.exports) as f:
        exports = read_exports(f, args.exports)
    allowed = {}
    for spec in args.imports:
        dll, _, functions = spec.partition("=")
        if functions.startswith("@"):
            with open(functions[1:]) as f:
                allowed[dll.lower()] = list(read_exports(f, functions[1:]))
        else:
            allowed[dll.lower()] = functions.split(",") if functions else None
    errors = check(args.dll, exports, args.module, allowed, args.map, args.dllmain, args.arch)
    for host in args.host:
        errors += check_host(host, exports, args.module)
    if args.version:
        errors += check_version(args.dll, args.version, args.module)
    if args.expect:
        missed = [x for x in args.expect if not any(x in e for e in errors)]
        other = [e for e in errors if not any(x in e for x in args.expect)]
        for line in [f"planted fault not found: {x}" for x in missed] + [f"unexpected fault: {e}" for e in other]:
            print(f"check-pe: {args.dll}: {line}", file=sys.stderr)
        if missed or other:
            return 1
        print(f"check-pe: {args.dll}: all {len(args.expect)} planted faults found, and no other")
        return 0
    if errors:
        print(f"check-pe: {args.dll}: {len(errors)} fault(s):", file=sys.stderr)
        print("\n".join(f"  {e}" for e in errors), file=sys.stderr)
        return 1
    allowed_dlls = ", ".join(d.split("=")[0] for d in args.imports)
    print(f"check-pe: {args.dll}: OK ({len(exports)} exports, "
          f"{'imports from ' + allowed_dlls + ' only' if allowed_dlls else 'no imports'})")
    return 0


if __name__ == "__main__":
    sys.exit(main())
