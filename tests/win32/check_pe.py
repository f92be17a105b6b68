#!/usr/bin/env python3
"""Checks a built Windows binary the way the host's loader will meet it.

  check_pe.py module OBJDUMP FILE
      PE32 DLL for i386; the export table holds exactly initializePlugin (1),
      uninitializePlugin (2) and MApiVersion (3) undecorated, the two
      functions in code and MApiVersion in data, holding "600" and a zero.
  check_pe.py imports OBJDUMP FILE DLL... [--cxx DLL...]
      FILE imports exactly the DLLs named (compared without case). Every
      name it imports from a DLL named after --cxx is a Microsoft-decorated
      C++ name ("?..."): a C++ interface in that ABI, not another one's.

  check_pe.py sse OBJDUMP FILE FUNCTION...
      The named functions (demangled names, with or without a return type) do
      their double arithmetic in SSE2 registers: no x87 arithmetic, which
      would round through 80 bits. Loads and stores of st(0) stay allowed:
      the 32-bit calling convention returns doubles there, exactly.

Every failure names what was found and what was expected.
"""
import re
import struct
import subprocess
import sys

EXPORTS = {"initializePlugin": (1, "code"), "uninitializePlugin": (2, "code"),
           "MApiVersion": (3, "data")}
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
PE32_MAGIC = 0x10B

failures = []


def fail(text):
    failures.append(text)


def objdump(tool, *args):
    return subprocess.run([tool, *args], check=True, capture_output=True, text=True).stdout


def check_header(path, dll):
    with open(path, "rb") as f:
        data = f.read(4096)
    if data[:2] != b"MZ":
        fail(f"{path}: no MZ header")
        return
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{path}: no PE signature at {pe:#x}")
        return
    machine, _, _, _, _, _, characteristics = struct.unpack_from("<HHIIIHH", data, pe + 4)
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    if machine != IMAGE_FILE_MACHINE_I386:
        fail(f"machine {machine:#06x}, expected {IMAGE_FILE_MACHINE_I386:#06x} (i386)")
    if dll and not characteristics & IMAGE_FILE_DLL:
        fail(f"characteristics {characteristics:#06x} lack IMAGE_FILE_DLL")
    if magic != PE32_MAGIC:
        fail(f"optional header magic {magic:#06x}, expected {PE32_MAGIC:#06x} (PE32)")


def sections(tool, path):
    """(start, end, is_code) of each section, as absolute addresses."""
    out = objdump(tool, "-h", path)
    found = []
    rows = re.findall(r"^\s*\d+\s+(\S+)\s+([0-9a-f]+)\s+([0-9a-f]+)\s+[0-9a-f]+\s+[0-9a-f]+\s+\S+\n\s+(.*)$",
                      out, re.M)
    for _name, size, vma, flags in rows:
        start = int(vma, 16)
        found.append((start, start + int(size, 16), "CODE" in flags))
    return found


def check_module(tool, path):
    check_header(path, dll=True)
    dump = objdump(tool, "-p", path)
    base = int(re.search(r"^ImageBase\s+([0-9a-f]+)", dump, re.M).group(1), 16)
    ordinal_base = re.search(r"Export Address Table -- Ordinal Base (\d+)", dump)
    if not ordinal_base:
        fail("no export table")
        return
    ordinal_base = int(ordinal_base.group(1))
    addresses = {}
    for index, rva in re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\]\s+([0-9a-f]+) Export RVA", dump, re.M):
        addresses[int(index) + ordinal_base] = int(rva, 16)
    names_block = dump.split("[Ordinal/Name Pointer] Table", 1)[1].split("\n\n", 1)[0]
    names = {name: int(index) + ordinal_base
             for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", names_block, re.M)}

    got = {name: ordinal for name, ordinal in names.items()}
    expected = {name: ordinal for name, (ordinal, _) in EXPORTS.items()}
    if got != expected:
        fail(f"exported names and ordinals {sorted(got.items())}, expected {sorted(expected.items())}")
    if sorted(addresses) != sorted(expected.values()):
        fail(f"export address table ordinals {sorted(addresses)}, expected {sorted(expected.values())}")

    spans = sections(tool, path)
    for name, (ordinal, kind) in EXPORTS.items():
        if ordinal not in addresses:
            continue
        address = base + addresses[ordinal]
        inside = [code for start, end, code in spans if start <= address < end]
        if not inside:
            fail(f"{name}: address {address:#x} lies in no section")
            continue
        got_kind = "code" if inside[0] else "data"
        if got_kind != kind:
            fail(f"{name}: exported from a {got_kind} section, expected {kind}")
        if name == "MApiVersion":
            raw = objdump(tool, "-s", f"--start-address={address:#x}", f"--stop-address={address + 4:#x}", path)
            hexed = "".join(re.findall(r"^\s*[0-9a-f]+ ((?:[0-9a-f]{2,8} ?)+)", raw, re.M)).replace(" ", "")
            if hexed != "36303000":
                fail(f"MApiVersion holds bytes {hexed or 'none'}, expected 36303000 (\"600\" and a zero)")


def imported_names(dump):
    """{dll (lower case): [names imported from it]}, from objdump -p."""
    found = {}
    for block in re.split(r"^\s*DLL Name: ", dump, flags=re.M)[1:]:
        dll, _, rest = block.partition("\n")
        rows = rest.split("\n\n", 1)[0]
        # Rows of "vma hint name"; a row without a name imports by ordinal.
        names = re.findall(r"^\s*[0-9a-f]+\s+\d+\s+(\S+)\s*$", rows, re.M)
        found.setdefault(dll.strip().lower(), []).extend(names)
    return found


def check_imports(tool, path, allowed):
    check_header(path, dll=not path.lower().endswith(".exe"))
    cxx = []
    if "--cxx" in allowed:
        at = allowed.index("--cxx")
        allowed, cxx = allowed[:at], allowed[at + 1:]
    imports = imported_names(objdump(tool, "-p", path))
    got = sorted(imports)
    want = sorted({name.lower() for name in allowed + cxx})
    if got != want:
        fail(f"{path} imports {got}, expected {want}")
    for dll in cxx:
        names = imports.get(dll.lower(), [])
        undecorated = [name for name in names if not name.startswith("?")]
        if undecorated:
            fail(f"{path} imports from {dll} names that are not Microsoft-decorated: {undecorated}")
        if dll.lower() in imports and not names:
            fail(f"{path} imports nothing by name from {dll}")


X87_ARITHMETIC = re.compile(r"\tf(i?(add|sub|subr|mul|div|divr)p?|sqrt|rndint|scale|prem1?|istt?p?|ist)[lsq]?\b")
SSE_DOUBLE = re.compile(r"\t(addsd|subsd|mulsd|divsd|cvttsd2si|cvtsi2sd|roundsd|comisd|ucomisd)\b")


def check_sse(tool, path, functions):
    listing = objdump(tool, "-d", "-C", "--no-show-raw-insn", path)
    blocks = re.split(r"^[0-9a-f]+ <(.+)>:$", listing, flags=re.M)
    seen = set()
    uses_sse = False
    for name, body in zip(blocks[1::2], blocks[2::2]):
        # Itanium names demangle to "f(...)", Microsoft ones to "type f(...)".
        wanted = [f for f in functions if re.search(r"(^|[ *&])" + re.escape(f) + r"\(", name)]
        if not wanted:
            continue
        seen.update(wanted)
        uses_sse = uses_sse or bool(SSE_DOUBLE.search(body))
        for line in body.splitlines():
            if X87_ARITHMETIC.search(line):
                fail(f"{name}: x87 arithmetic: {line.strip()}")
    missing = [f for f in functions if f not in seen]
    if missing:
        fail(f"no function found for {missing}")
    if seen and not uses_sse:
        fail(f"no SSE2 double arithmetic found in {sorted(seen)}")


def main(argv):
    if len(argv) < 4 or argv[1] not in ("module", "imports", "sse"):
        print(__doc__, file=sys.stderr)
        return 2
    mode, tool, path = argv[1:4]
    if mode == "module":
        check_module(tool, path)
    elif mode == "sse":
        check_sse(tool, path, argv[4:])
    else:
        check_imports(tool, path, argv[4:])
    for text in failures:
        print("FAIL:", text)
    if not failures:
        print("ok:", mode, path)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
