#!/usr/bin/env python3
"""A small GSM 03.40 / 03.38 PDU helper for the end-to-end tests, written apart
from the system's own codec:

  gsmpdu.py submit HEX            prints the SMS-SUBMIT as JSON
                                  {"destination", "text", "udh", "dcs"}
  gsmpdu.py deliver NUMBER TEXT   prints an SMS-DELIVER from +NUMBER in the
                                  default alphabet (time stamp 14 Dec 2026)
"""
import json
import sys

BASIC = ("@£$¥èéùìòÇ\nØø\rÅåΔ_ΦΓΛΩΠΨΣΘΞ\x1bÆæßÉ !\"#¤%&'()*+,-./0123456789:;<=>?"
         "¡ABCDEFGHIJKLMNOPQRSTUVWXYZÄÖÑÜ§¿abcdefghijklmnopqrstuvwxyzäöñüà")
EXTENSION = {0x0A: "\f", 0x14: "^", 0x28: "{", 0x29: "}", 0x2F: "\\", 0x3C: "[", 0x3D: "~", 0x3E: "]",
             0x40: "|", 0x65: "€"}


def unpack_septets(data, count, skip_bits=0):
    bits = int.from_bytes(data, "little")
    return [(bits >> (skip_bits + 7 * i)) & 0x7F for i in range(count)]


def septets_to_text(septets):
    out, escaped = [], False
    for s in septets:
        if escaped:
            out.append(EXTENSION.get(s, " "))
            escaped = False
        elif s == 0x1B:
            escaped = True
        else:
            out.append(BASIC[s])
    return "".join(out)


def semi_octets(data, digits):
    text = "".join(f"{b & 0x0F:X}{b >> 4:X}" for b in data)
    return text[:digits]


def decode_submit(hextext):
    pdu = bytes.fromhex(hextext)
    at = 1 + pdu[0]  # service centre
    first = pdu[at]
    at += 2  # first octet, message reference
    digits = pdu[at]
    toa = pdu[at + 1]
    at += 2
    number = semi_octets(pdu[at:at + (digits + 1) // 2], digits)
    at += (digits + 1) // 2
    pid, dcs = pdu[at], pdu[at + 1]
    at += 2
    vpf = (first >> 3) & 3
    at += {0: 0, 2: 1}.get(vpf, 7)
    udl = pdu[at]
    ud = pdu[at + 1:]
    udh = b""
    header_octets = 0
    if first & 0x40:
        header_octets = ud[0] + 1
        udh = ud[1:header_octets]
    coding = (dcs >> 2) & 3 if (dcs & 0xC0) == 0 else 0
    if coding == 0:
        skip = header_octets * 8
        fill = (7 - skip % 7) % 7
        header_septets = (skip + fill) // 7
        text = septets_to_text(unpack_septets(ud, udl - header_septets, skip + fill))
    elif coding == 2:
        text = ud[header_octets:udl].decode("utf-16-be")
    else:
        text = ud[header_octets:udl].decode("latin-1")
    return {"destination": ("+" if toa == 0x91 else "") + number, "text": text, "udh": udh.hex().upper(),
            "dcs": dcs, "pid": pid}


def text_to_septets(text):
    out = []
    for ch in text:
        if ch in BASIC and ch != "\x1b":
            out.append(BASIC.index(ch))
        else:
            code = next(k for k, v in EXTENSION.items() if v == ch)
            out += [0x1B, code]
    return out


def pack_septets(septets):
    bits = 0
    for i, s in enumerate(septets):
        bits |= s << (7 * i)
    length = (7 * len(septets) + 7) // 8
    return bits.to_bytes(length, "little")


def deliver(number, text):
    septets = text_to_septets(text)
    digits = number.lstrip("+")
    padded = digits + ("F" if len(digits) % 2 else "")
    address = "".join(padded[i + 1] + padded[i] for i in range(0, len(padded), 2))
    stamp = "62214101000000"
    return ("0791448720003023" + "04" + f"{len(digits):02X}" + "91" + address + "00" + "00" + stamp +
            f"{len(septets):02X}" + pack_septets(septets).hex().upper())


if __name__ == "__main__":
    if sys.argv[1] == "submit":
        print(json.dumps(decode_submit(sys.argv[2])))
    elif sys.argv[1] == "deliver":
        print(deliver(sys.argv[2], sys.argv[3]))
    else:
        sys.exit("usage: gsmpdu.py submit HEX | deliver NUMBER TEXT")
