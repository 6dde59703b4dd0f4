#!/usr/bin/env python3
"""Independent reference for the crypto tests: key derivation as the
cryptographic provider does it, RC4 written out here, block ciphers by the
openssl command. Reads one JSON request on stdin, writes a JSON list."""

import hashlib
import json
import subprocess
import sys

UNASSIGNED_1252 = {0x81, 0x8D, 0x8F, 0x90, 0x9D}


def text_bytes(text):
    """Windows-1252, one byte per character, '?' for what it lacks."""
    out = bytearray()
    for ch in text:
        if ord(ch) in UNASSIGNED_1252:
            out.append(ord(ch))
        else:
            out += ch.encode("cp1252", errors="replace")
    return bytes(out)


def rc4(key, data):
    s = list(range(256))
    j = 0
    for i in range(256):
        j = (j + s[i] + key[i % len(key)]) % 256
        s[i], s[j] = s[j], s[i]
    i = j = 0
    out = bytearray()
    for b in data:
        i = (i + 1) % 256
        j = (j + s[i]) % 256
        s[i], s[j] = s[j], s[i]
        out.append(b ^ s[(s[i] + s[j]) % 256])
    return bytes(out)


# (key bytes, zero salt bytes) per provider and cipher
SHAPES = {
    ("base", "rc4"): (5, 11),
    ("enhanced", "rc4"): (16, 0),
    ("base", "des"): (8, 0),
    ("enhanced", "des"): (8, 0),
    ("enhanced", "3des"): (24, 0),
    ("enhanced", "3des112"): (16, 0),
}

OPENSSL = {"des": "des-cbc", "3des": "des-ede3-cbc", "3des112": "des-ede-cbc"}


def derive(provider, hash_name, cipher, password):
    digest = hashlib.new(hash_name, password).digest()
    length, salt = SHAPES[(provider, cipher)]
    material = digest
    if len(digest) < length:
        inner = bytes((0x36 ^ (digest[i] if i < len(digest) else 0)) for i in range(64))
        outer = bytes((0x5C ^ (digest[i] if i < len(digest) else 0)) for i in range(64))
        material = hashlib.new(hash_name, inner).digest() + hashlib.new(hash_name, outer).digest()
    return material[:length] + bytes(salt)


def encrypt(cipher, key, data):
    if cipher == "rc4":
        return rc4(key, data)
    run = subprocess.run(
        ["openssl", "enc", "-" + OPENSSL[cipher], "-K", key.hex(), "-iv", "00" * 8,
         "-provider", "legacy", "-provider", "default"],
        input=data, capture_output=True, check=True)
    return run.stdout


def main():
    request = json.load(sys.stdin)
    results = []
    for case in request["cases"]:
        if request["op"] == "cipher":
            key = derive(case["provider"], case["hash"], case["cipher"], bytes.fromhex(case["password"]))
            out = encrypt(case["cipher"], key, bytes.fromhex(case["data"]))
            results.append({"key": key.hex().upper(), "out": out.hex().upper()})
        elif request["op"] == "encryptstring":
            password = case["password"]
            if password.strip(" ") == "":
                password = request["defaultPassword"]
            key = derive("base", "md5", "rc4", text_bytes(password))
            results.append(rc4(key, text_bytes(case["text"])).hex().upper())
        elif request["op"] == "hash":
            results.append(hashlib.md5(text_bytes(case)).hexdigest().upper())
        else:
            sys.exit("unknown op " + request["op"])
    json.dump(results, sys.stdout)


if __name__ == "__main__":
    main()
