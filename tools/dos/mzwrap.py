#!/usr/bin/env python3
"""Wraps the linked DOS program (an ELF file from ld.lld) in an MZ header.

The ELF file holds the small-model layout of tools/dos/lupor.ld: .text at
offset 0 of the code segment, the data image (.data, from offset 0 of the
data segment) and the size of the zeroed data (up to __bss_end). The EXE
file is the header, the code padded to a paragraph, and the data image.
DOS loads it, gives it memory for a whole 64 KiB data segment behind the
code and starts it at CS:0 with SS:SP in the data segment.

Usage: mzwrap.py PROGRAM.ELF LUPOR.EXE
"""
import struct
import sys

HEADER_PARAGRAPHS = 2  # 32 bytes: the fixed fields, no relocations
DATA_SEGMENT_BYTES = 0x10000


def sections_and_symbols(elf):
    if elf[:4] != b"\x7fELF" or elf[4] != 1 or elf[5] != 1:
        sys.exit("mzwrap: not a 32-bit little-endian ELF file")
    (shoff,) = struct.unpack_from("<I", elf, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", elf, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", elf, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]

    def name(table_offset, at):
        end = elf.index(b"\0", table_offset + at)
        return elf[table_offset + at:end].decode()

    sections = {}
    symbols = {}
    for h in headers:
        sections[name(names_at, h[0])] = h
    for h in headers:
        if h[1] == 2:  # SHT_SYMTAB
            strtab = headers[h[6]][4]
            for i in range(h[5] // 16):
                st_name, st_value = struct.unpack_from("<II", elf, h[4] + i * 16)
                if st_name:
                    symbols[name(strtab, st_name)] = st_value
    return sections, symbols


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    elf = open(sys.argv[1], "rb").read()
    sections, symbols = sections_and_symbols(elf)
    for required in (".text", ".data"):
        if required not in sections:
            sys.exit("mzwrap: no %s section" % required)
    for required in ("_start", "__bss_end", "__stack_top"):
        if required not in symbols:
            sys.exit("mzwrap: no symbol %s" % required)

    text = sections[".text"]
    if text[3] != 0 or symbols["_start"] != 0:
        sys.exit("mzwrap: the code must start at offset 0 with _start")
    code = elf[text[4]:text[4] + text[5]]
    code += b"\0" * (-len(code) % 16)
    if len(code) > 0x10000:
        sys.exit("mzwrap: code is %d bytes, more than one 64 KiB segment" % len(code))

    data_header = sections[".data"]
    data = bytearray(data_header[3] + data_header[5])
    data[data_header[3]:] = elf[data_header[4]:data_header[4] + data_header[5]]
    bss_end = symbols["__bss_end"]
    stack_top = symbols["__stack_top"]
    if bss_end >= stack_top:
        sys.exit("mzwrap: data and zeroed data (%d bytes) leave no stack" % bss_end)

    image = bytes(code) + bytes(data)
    file_bytes = HEADER_PARAGRAPHS * 16 + len(image)
    needed = len(code) + DATA_SEGMENT_BYTES - len(image)
    min_alloc = (needed + 15) // 16
    header = struct.pack(
        "<2sHHHHHHHHHHHHH",
        b"MZ",
        file_bytes % 512,
        (file_bytes + 511) // 512,
        0,  # relocations
        HEADER_PARAGRAPHS,
        min_alloc,
        min_alloc,  # no more than that: the program takes nothing beyond its segments
        len(code) // 16,  # SS, relative to the load segment: the data segment
        stack_top,
        0,  # checksum
        0,  # IP
        0,  # CS, relative
        0x1C,  # relocation table (empty)
        0,  # overlay
    )
    header += b"\0" * (HEADER_PARAGRAPHS * 16 - len(header))
    with open(sys.argv[2], "wb") as out:
        out.write(header + image)
    print("%s: %d bytes (code %d, data %d, zeroed data %d, heap and stack %d)" % (
        sys.argv[2], file_bytes, len(code), len(data), bss_end - len(data),
        DATA_SEGMENT_BYTES - bss_end))


if __name__ == "__main__":
    main()
