"""The BBS's two records of a node, written at the door's offsets (door/records.h)."""
import struct

CONFIG_SIZE = 10000
DOOR_INFO_SIZE = 1453


def _string(buf, off, room, text):
    data = text.encode("latin-1")[: room - 1]
    buf[off] = len(data)
    buf[off + 1: off + 1 + len(data)] = data


def config(door_file_dir, capture_dir="C:\\BBS\\", com_port=1, com_irq=0, com_vector="",
           com_base="", status_fore=15, status_back=1, page_fore=14, size=CONFIG_SIZE,
           macros=()):
    b = bytearray(size if size >= CONFIG_SIZE else CONFIG_SIZE)
    for k, text in enumerate(macros):  # sysop macros 1..20
        _string(b, 2313 + 66 * k, 66, text)
    _string(b, 174, 723 - 174, door_file_dir)
    _string(b, 723, 845 - 723, capture_dir)
    b[845] = com_irq
    _string(b, 846, 4, com_vector)
    _string(b, 850, 7, com_base)
    b[857] = com_port
    b[1546], b[1547], b[1548] = status_fore, status_back, page_fore
    return bytes(b[:size])


def door_info(name="JOHN CALLER", info="Springfield", graphics="ANS", local=False,
              status_line=True, seconds=3600, baud=115200, page_length=24, security=20,
              capture=False):
    b = bytearray(DOOR_INFO_SIZE)
    # Bytes the door does not interpret carry a pattern, so a rewrite that loses them shows.
    for i in range(DOOR_INFO_SIZE):
        b[i] = (i * 7 + 3) & 0xFF
    _string(b, 0, 31, name)
    _string(b, 31, 202 - 31, info)
    _string(b, 202, 8, "1-5")
    b[210] = page_length
    b[214] = security
    struct.pack_into("<iidd", b, 227, 3, 12, 1024.0, 20480.0)
    struct.pack_into("<i", b, 368, seconds)
    for off in (737, 740, 754, 755, 757, 758, 760):
        b[off] = 0
    b[756] = 1 if status_line else 0
    b[757] = 1 if capture else 0
    _string(b, 761, 4, graphics)
    b[765] = 1 if local else 0
    struct.pack_into("<i", b, 1114, baud)
    return bytes(b)
