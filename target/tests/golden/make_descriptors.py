#!/usr/bin/env python3
"""Writes the golden device descriptors of the flash algorithms, field by
field from the descriptor table (4256 bytes, little-endian). Run it from
this folder; the tests compare each build's DevDscr section with its file."""
import struct

def descriptor(name, dev_adr, sz_dev, sz_page, sector_size):
    out = bytearray()
    out += struct.pack('<H', 0x0101)                  # Vers, offset 0
    out += name.encode('ascii').ljust(128, b'\0')    # DevName, offset 2
    out += struct.pack('<H', 1)                       # DevType, offset 130: on-chip flash
    out += struct.pack('<IIII', dev_adr, sz_dev, sz_page, 0)  # DevAdr, szDev, szPage, Res: 132..147
    out += bytes([0xFF, 0, 0, 0])                     # valEmpty at 148, padding to 152
    out += struct.pack('<II', 800, 3000)              # toProg, toErase: 152, 156
    sectors = struct.pack('<II', sector_size, 0) + struct.pack('<II', 0xFFFFFFFF, 0xFFFFFFFF)
    out += sectors.ljust(512 * 8, b'\0')              # 512 pairs from offset 160
    assert len(out) == 4256
    return bytes(out)

FILES = {
    'AlderZ.devdscr': descriptor('Alderxxx eFlash', 0x4000, 0x84000, 0x2000, 0x2000),
    'Alderload.devdscr': descriptor('AlderE', 0x4000, 0x84000, 0x2000, 0x2000),
    'BirchZ.devdscr': descriptor('NORVALE BirchR Flash', 0x02000000, 0x200000, 0x100, 0x1000),
    'BirchZ2.devdscr': descriptor('NORVALE BirchQ Flash', 0x02000000, 0x200000, 0x1000, 0x1000),
}

for name, data in FILES.items():
    with open(name, 'wb') as f:
        f.write(data)
