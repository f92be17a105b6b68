#!/usr/bin/env python3
"""Checks a built Windows binary the way the host's loader will meet it.

  check_pe.py module FILE
      PE32 DLL for i386 whose export directory, read from the file, has
      ordinal base 1 and exactly three address slots and three names:
      initializePlugin (1), uninitializePlugin (2) and MApiVersion (3)
      undecorated, the two functions in code and MApiVersion in data, holding
      "600" and a zero.
  check_pe.py manifest FILE...
      No FILE holds a manifest: no RT_MANIFEST resource (the application's
      linker writes none into a plug-in unless asked to).
  check_pe.py imports OBJDUMP FILE DLL... [--cxx DLL...]
      FILE imports exactly the DLLs named (compared without case). Every
      name it imports from a DLL named after --cxx is a Microsoft-decorated
      C++ name ("?..."): a C++ interface in that ABI, not another one's.
  check_pe.py same-imports OBJDUMP FILE REFERENCE
      FILE imports the same entries as REFERENCE, DLL by DLL: the same code
      built the same way (its exception handling among them) takes the same
      things from the system and the interface.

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


class PeFile:
    """The parts of a PE image the checks read, from the file itself."""

    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        pe = struct.unpack_from("<I", self.data, 0x3C)[0]
        count, optional_size = struct.unpack_from("<H12xH", self.data, pe + 6)
        optional = pe + 24
        directories = struct.unpack_from("<I", self.data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", self.data, optional + 96 + 8 * i)
                            for i in range(directories)]
        self.sections = []
        for i in range(count):
            at = optional + optional_size + 40 * i
            name = self.data[at:at + 8].rstrip(b"\0").decode("ascii", "replace")
            vsize, rva, raw_size, raw = struct.unpack_from("<IIII", self.data, at + 8)
            flags = struct.unpack_from("<I", self.data, at + 36)[0]
            self.sections.append((name, rva, max(vsize, raw_size), raw, flags))

    def section(self, rva):
        for section in self.sections:
            if section[1] <= rva < section[1] + section[2]:
                return section
        return None

    def offset(self, rva):
        section = self.section(rva)
        if section is None:
            raise ValueError(f"address {rva:#x} lies in no section")
        return section[3] + rva - section[1]

    def u32(self, rva, index=0):
        return struct.unpack_from("<I", self.data, self.offset(rva) + 4 * index)[0]

    def u16(self, rva, index=0):
        return struct.unpack_from("<H", self.data, self.offset(rva) + 2 * index)[0]

    def string(self, rva):
        at = self.offset(rva)
        return self.data[at:self.data.index(b"\0", at)].decode("ascii", "replace")

    def directory(self, index):
        return self.directories[index] if index < len(self.directories) else (0, 0)


IMAGE_DIRECTORY_ENTRY_EXPORT = 0
IMAGE_DIRECTORY_ENTRY_RESOURCE = 2
IMAGE_SCN_CNT_CODE = 0x20
RT_MANIFEST = 24


def check_module(path):
    check_header(path, dll=True)
    if failures:
        return
    pe = PeFile(path)
    rva, size = pe.directory(IMAGE_DIRECTORY_ENTRY_EXPORT)
    if not rva or not size:
        fail("no export table")
        return
    # IMAGE_EXPORT_DIRECTORY: ordinal base, the two counts, then the address
    # table, the name pointers and each name's index into the address table.
    base, functions, names, address_table, name_table, ordinal_table = (
        pe.u32(rva, i) for i in range(4, 10))
    if base != 1:
        fail(f"ordinal base {base}, expected 1")
    if functions != len(EXPORTS):
        fail(f"{functions} export address slots, expected {len(EXPORTS)}")
    if names != len(EXPORTS):
        fail(f"{names} exported names, expected {len(EXPORTS)}")
    addresses = {base + i: pe.u32(address_table, i) for i in range(functions)}
    got = {pe.string(pe.u32(name_table, i)): base + pe.u16(ordinal_table, i) for i in range(names)}
    expected = {name: ordinal for name, (ordinal, _) in EXPORTS.items()}
    if got != expected:
        fail(f"exported names and ordinals {sorted(got.items())}, expected {sorted(expected.items())}")
    empty = sorted(ordinal for ordinal, address in addresses.items() if not address)
    if empty:
        fail(f"export address slots of ordinals {empty} are empty")

    for name, (ordinal, kind) in EXPORTS.items():
        address = addresses.get(ordinal)
        if not address:
            continue
        section = pe.section(address)
        if section is None:
            fail(f"{name}: address {address:#x} lies in no section")
            continue
        got_kind = "code" if section[4] & IMAGE_SCN_CNT_CODE else "data"
        if got_kind != kind:
            fail(f"{name}: exported from {section[0]}, a {got_kind} section, expected {kind}")
        if name == "MApiVersion":
            at = pe.offset(address)
            held = pe.data[at:at + 4]
            if held != b"600\0":
                fail(f"MApiVersion holds bytes {held.hex()}, expected 36303000 (\"600\" and a zero)")


def check_no_manifest(paths):
    for path in paths:
        pe = PeFile(path)
        rva, size = pe.directory(IMAGE_DIRECTORY_ENTRY_RESOURCE)
        if not rva or not size:
            continue
        # The root of the resource tree: named entries, then entries by id,
        # each a type of resource.
        named, by_id = pe.u16(rva, 6), pe.u16(rva, 7)
        for i in range(named, named + by_id):
            if pe.u32(rva + 16 + 8 * i) == RT_MANIFEST:
                fail(f"{path} holds a manifest (an RT_MANIFEST resource)")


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


def check_same_imports(tool, path, reference):
    got = {dll: sorted(set(names)) for dll, names in imported_names(objdump(tool, "-p", path)).items()}
    want = {dll: sorted(set(names)) for dll, names in imported_names(objdump(tool, "-p", reference)).items()}
    if sorted(got) != sorted(want):
        fail(f"{path} imports {sorted(got)}, {reference} {sorted(want)}")
    for dll in sorted(set(got) & set(want)):
        extra = sorted(set(got[dll]) - set(want[dll]))
        missing = sorted(set(want[dll]) - set(got[dll]))
        if extra or missing:
            fail(f"{path} imports from {dll} also {extra} and not {missing}, against {reference}")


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
    modes = {"module": 3, "manifest": 3, "imports": 4, "same-imports": 5, "sse": 4}
    if len(argv) < 3 or argv[1] not in modes or len(argv) < modes[argv[1]]:
        print(__doc__, file=sys.stderr)
        return 2
    mode = argv[1]
    if mode == "module":
        check_module(argv[2])
    elif mode == "manifest":
        check_no_manifest(argv[2:])
    elif mode == "same-imports":
        check_same_imports(argv[2], argv[3], argv[4])
    elif mode == "sse":
        check_sse(argv[2], argv[3], argv[4:])
    else:
        check_imports(argv[2], argv[3], argv[4:])
    for text in failures:
        print("FAIL:", text)
    if not failures:
        print("ok:", " ".join(argv[1:]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
