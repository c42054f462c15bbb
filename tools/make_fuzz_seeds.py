#!/usr/bin/env python3
"""Writes the seed inputs of the fuzz targets into fuzz/corpus/<target>/.

Each seed is a well-formed exchange the fuzzer then mutates: replies the
module and the microcontroller really give, requests a host really sends,
a keys file and program-file records. The layout of each target's input is
described at the top of its fuzz/fuzz_<target>.cpp.
"""
import os
import pathlib
import shutil

ROOT = pathlib.Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def boot_sum(data):
    return (0x100 - (sum(data) & 0xFF)) & 0xFF


def frame_sum(data):
    return sum(data) & 0xFF


def inquiry(code, data):
    r = bytes([code, len(data)]) + bytes(data)
    return r + bytes([boot_sum(r)])


def data_reply(code, data):
    n = len(data)
    r = bytes([code]) + n.to_bytes(4, "big") + bytes(data)
    return r + bytes([boot_sum(r)])


def module_reply(command, status, payload):
    # What the module sends: 02 cmd status n payload 03 sum 0D.
    r = bytes([0x02, command, status, len(payload)]) + bytes(payload) + b"\x03"
    return r + bytes([frame_sum(r), 0x0D])


def module_frame(command, payload):
    # What the host sends: 02 00 cmd n payload 03 sum 0D.
    r = bytes([0x02, 0x00, command, len(payload)]) + bytes(payload) + b"\x03"
    return r + bytes([frame_sum(r), 0x0D])


def with_sum(data):
    return bytes(data) + bytes([boot_sum(data)])


def write(target, name, data):
    d = CORPUS / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


def boot_replies():
    # op, chunk, flags, op argument, line bytes (fuzz_boot_replies.cpp).
    rx231, loader = 0, 4
    area = [1] + list((0xFFFC0000).to_bytes(4, "big")) + list((0xFFFFFFFF).to_bytes(4, "big"))
    seeds = {
        "inquiry_clock_modes": (0, 0, rx231, [0x31], inquiry(0x31, [0x00])),
        "inquiry_size_c8": (0, 7, rx231, [0x30], inquiry(0x30, [i & 0xFF for i in range(200)])),
        "inquiry_error_reply": (0, 0, rx231, [0x31], bytes([0xA1, 0x80])),
        "data_reply_256": (1, 13, rx231, [0x52], data_reply(0x52, [i & 0xFF for i in range(256)])),
        "data_reply_oversized": (1, 0, rx231, [0x52], bytes([0x52, 0xFF, 0xFF, 0xFF, 0xFF, 0x00])),
        "lock_bit_error": (2, 0, rx231, [0], bytes([0xF1, 0x2A])),
        "ack": (3, 0, rx231, [0x06], b"\x06"),
        "ack_error_reply": (3, 1, rx231, [0x06], bytes([0x90, 0x11])),
        "ring_flood": (4, 0, rx231, [0xFF], bytes((i * 7) & 0xFF for i in range(17000))),
        "match": (5, 1, rx231, [0], b"\x00\xE6"),
        "setup_rx231": (6, 1, rx231, [0], b"\x00\xE6\x46\x06\x06"),
        "setup_rx630": (6, 2, 1, [0], b"\x00\xE6\x06" + inquiry(0x31, [0]) + b"\x06\x06\x06"),
        "id_check": (7, 0, rx231 | loader, [0], b"\x16\x06"),
        "erase_blank": (8, 0, rx231 | loader, [0], b"\x06"),
        "erase_blocks": (8, 1, 1 | loader, [0], b"\xCD\x52\x06" + b"\x06" * 27),
        "program": (9, 1, rx231 | loader, [0], b"\x06" * 40),
        "verify_read": (10, 64, rx231, [0], data_reply(0x52, [0xFF] * 256) * 3),
        "verify_crc": (11, 0, rx231 | loader, [0], bytes([0x9F, 0x12, 0x34])),
        "restart": (12, 0, rx231 | loader, [0], b"\x9D"),
        "memory_read": (13, 5, rx231 | loader, [0], data_reply(0x52, [0xAA] * 256)),
        "lock_bit_read": (14, 0, rx231, [0xFF, 0xFE, 0xFF, 0xFF, 0], b"\x40"),
        "decode_area": (15, 0, rx231, [4, 0x35] + area, b""),
        "decode_devices": (15, 0, rx231, [0, 0x30, 1, 9, ord("8"), ord("a"), ord("0"), ord("2")] + list(b"RX231"), b""),
    }
    for name, (op, chunk, flags, arg, line) in seeds.items():
        write("boot_replies", name, bytes([op, chunk, flags] + arg) + line)
    # The service-menu handlers (ops from 16 on), each with its real reply.
    handler_replies = [
        inquiry(0x30, [1, 9] + list(b"8a02RX231")),   # supported devices
        b"\x46",                                        # device selection (RX231)
        inquiry(0x31, [0]),                             # clock modes
        b"\x06",                                        # clock mode selection
        inquiry(0x32, [2, 4, 8, 4, 2, 1, 3, 4, 2, 1]),  # multiplication ratios
        inquiry(0x33, [2, 0x00, 0x64, 0x15, 0x18, 0x00, 0x64, 0x0C, 0x80]),  # operating frequencies
        inquiry(0x34, [0]),                             # user boot area
        inquiry(0x35, area),                            # user area
        inquiry(0x36, [2, 0xFF, 0xFF, 0xF0, 0x00, 0xFF, 0xFF, 0xFF, 0xFF,
                       0xFF, 0xFF, 0xE0, 0x00, 0xFF, 0xFF, 0xEF, 0xFF]),  # erase blocks
        inquiry(0x37, [0x01, 0x00]),                    # programming size
        inquiry(0x3A, [0x21]),                          # data area availability
        inquiry(0x3B, [1, 0x00, 0x10, 0x00, 0x00, 0x00, 0x10, 0x1F, 0xFF]),  # data area
        b"\x06\x06",                                    # new bit rate and confirmation
        b"\x16",                                        # program/erase transition
        inquiry(0x5F, [0x3F, 0x00]),                    # boot program status
    ]
    for i, reply in enumerate(handler_replies):
        write("boot_replies", "handler_%02d" % i, bytes([16 + i, 0, 8, 0]) + reply)
    write("boot_replies", "handler_sum_check", bytes([16 + 23, 3, 8, 0]) + inquiry(0x5B, [0x01, 0x23, 0x45, 0x67]))


def module_replies():
    # op, chunk, argument, line bytes (fuzz_module_replies.cpp).
    version = module_reply(0x4F, 0x30, [0x90] + list(b"Ver 1.08 "))
    model = module_reply(0x4F, 0x30, [0x93] + list(b"J738N5KT "))
    words = [(0x5100 + 0x0103 * w) & 0xFFFF for w in range(1, 63)]
    eeprom = [0x83, 1, 62] + [b for w in words for b in (w & 0xFF, w >> 8)]
    seeds = {
        "rom_version": (0, 0, 1, version),
        "rom_version_short": (0, 3, 1, version[:12]),
        "model_name": (1, 5, 1, model),
        "program_mode_ack": (2, 0, 0, module_reply(0x4E, 0x30, [0x9B])),
        "program_mode_refused": (2, 0, 0, module_reply(0x4E, 0x33, [0x9B])),
        "mode_set": (3, 0, 0, module_reply(0x4E, 0x30, [])),
        "tx_on": (4, 0, 1, module_reply(0x4E, 0x30, [0x9E, 1])),
        "found_supported": (5, 0, 0, model),
        "model_check": (6, 2, 1, model),
        "pass_through": (7, 0, 12, module_reply(0x4F, 0x30, [0x84, 0, 0, 2, 0, 1, 0, 0])),
        "eeprom_read": (8, 9, 62, module_reply(0x4F, 0x30, eeprom)),
        "eeprom_write": (9, 0, 0xFA, module_reply(0x4E, 0x30, [0x83])),
        "handler_rom": (10, 0, 0, version),
        "handler_init_data": (13, 0, 0, module_reply(0x4F, 0x30, eeprom)),
    }
    for name, (op, chunk, arg, line) in seeds.items():
        write("module_replies", name, bytes([op, chunk, arg]) + line)


def sim_device():
    # config, faults, then [length, speed selector, bytes] (fuzz_sim_device.cpp).
    def seg(data, speed=0):
        out = b""
        for i in range(0, len(data), 255):
            part = data[i:i + 255]
            out += bytes([len(part), speed]) + part
        return out

    code = b"271828182"
    first = b"FZ1D-CODE-ONE-@1"
    app = seg(module_frame(0x4E, [0, 0, 0, 0, 0, 0, 0]), 2)  # mode set at 19200
    app += seg(module_frame(0x4F, [0x90, 0x00]), 2)
    app += seg(module_frame(0x4F, [0x93]), 2)
    app += seg(module_frame(0x4F, [0x83, 0xFE, 1, 62]), 2)
    session = seg(module_frame(0x4E, [0x9B] + list(code)), 2)
    session += seg(b"\x00\x00\x00\x55")
    session += seg(with_sum([0x10, 4] + list(b"8a02")))
    session += seg(b"\x20\x21\x22\x23\x24\x25\x27\x2A\x2B\x4F")
    session += seg(with_sum([0x3F, 7, 0x04, 0x80, 0, 0, 2, 2, 1]))
    session += seg(b"\x06")
    session += seg(b"\x40")
    session += seg(with_sum([0x60, 16] + list(first)))
    work = seg(b"\x4D\x48")
    for block in (0xFFFFB800, 0xFFFFF800):  # the second is the loader's own
        work += seg(with_sum([0x59, 4] + list(block.to_bytes(4, "big"))))
    work += seg(with_sum([0x59, 4, 0xFF, 0xFF, 0xFF, 0xFF]))
    work += seg(b"\x43")
    for address in (0xFFFF8000, 0xFFFFC000):  # a 32K part; the second is the loader's
        work += seg(with_sum([0x50] + list(address.to_bytes(4, "big")) + [0x5A] * 256))
    work += seg(with_sum([0x50, 0xFF, 0xFF, 0xFF, 0xFF]))
    work += seg(with_sum([0xFF, 9, 1] + list((0xFFFF8000).to_bytes(4, "big")) + [0, 0, 1, 0]))
    work += seg(with_sum([0x71, 4, 0xFF, 0xFF, 0x80, 0x00]))
    work += seg(b"\x4A\x4B\x61\x9F\x9D")
    write("sim_device", "app_commands", bytes([0, 0]) + app)
    write("sim_device", "loader_update", bytes([0, 0]) + app + session + work)
    write("sim_device", "loader_update_rx630", bytes([1, 0]) + session.replace(b"8a02", b"7505") + work)
    write("sim_device", "boot_direct", bytes([4 | 0x10, 0]) + session[len(seg(module_frame(0x4E, [0x9B] + list(code)), 2)):] + work)
    write("sim_device", "faults", bytes([0, 0xFF]) + app + session + work + bytes([0, 7, 0, 6]))
    write("sim_device", "noise", bytes([0, 0]) + seg(bytes(range(256)), 4) + seg(module_frame(0x4F, [0x90, 0x00]), 1))


def keys_file():
    write("keys_file", "example", (ROOT / "config" / "keys.conf.example").read_bytes())
    write("keys_file", "crlf_comments", b"# keys\r\n\r\nProgramModeCode=123456789\r\n"
          b"FirstIdCode=ABCDEFGHIJKLMNOP\r\n  # two\r\nSecondIdCode=0123456789ABCDEF\r\n")
    write("keys_file", "bad_lines", b"ProgramModeCode=12345678X\nFirstIdCode = short\nUnknown=1\nno equals\n")


def program_records():
    # Input: format byte (0 Intel HEX, 1 S-records), area byte, then the text.
    for path in sorted((ROOT / "tests" / "data" / "programfiles").glob("*")):
        if path.stat().st_size > 8192 or path.name.startswith(("utf16", ".")):
            continue
        fmt = 0 if path.suffix.lower() == ".hex" else 1
        write("program_records", path.name.replace(".", "_"), bytes([fmt, 0]) + path.read_bytes())
    write("program_records", "handmade_hex", bytes([0, 1]) + b":020000040000FA\n:0400000001020304F2\n:00000001FF\n")
    write("program_records", "handmade_mot", bytes([1, 1]) + b"S00600004844521B\nS30900000000010203" b"04EC\nS70500000000FA\n")


def hex_text():
    for name, text in {"digits": b"0123456789abcdefABCDEF", "short": b"1F", "junk": b"G\x00\xFFz9",
                       "long": b"FFFFFFFFFFFFFFFFFF"}.items():
        write("hex_text", name, text)


if __name__ == "__main__":
    for target in ("boot_replies", "module_replies", "sim_device", "keys_file", "program_records", "hex_text"):
        shutil.rmtree(CORPUS / target, ignore_errors=True)
    boot_replies()
    module_replies()
    sim_device()
    keys_file()
    program_records()
    hex_text()
    total = sum(f.stat().st_size for f in CORPUS.rglob("*") if f.is_file())
    print("seeds written to %s (%d bytes)" % (os.path.relpath(CORPUS), total))
