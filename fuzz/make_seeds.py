#!/usr/bin/env python3
"""Writes the seed corpus of the realtime frame fuzzer (control byte + frame)."""
import gzip, json, os, struct, sys, zlib
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

KEY = b"\x2a" * 32
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus", "realtime_frame")
os.makedirs(out, exist_ok=True)

def frame(flags, ftype, payload=b"", crc=True):
    c = zlib.crc32(payload) if crc and payload else 0
    return b"VQ" + bytes([2, flags, 0, ftype]) + struct.pack(">II", len(payload), c) + b"\0\0" + payload

def aes(data):
    nonce = b"\x01" * 12
    return nonce + AESGCM(KEY).encrypt(nonce, data, None)

packet = json.dumps({"messageType": "single", "clientId": "c1", "content": "你好"}, ensure_ascii=False,
                    separators=(",", ":")).encode()
reply = json.dumps({"version": 2, "compression": "gzip", "encryption": "aes256", "sessionId": "s",
                    "sessionKey": "KioqKioqKioqKioqKioqKioqKioqKioqKioqKioqKio="}).encode()
seeds = {
    "heartbeat": b"\x01" + frame(0, 4),
    "handshake_reply": b"\x00" + frame(0, 0, reply),
    "handshake_reply_gzip": b"\x00" + frame(1, 0, gzip.compress(reply)),
    "data_plain": b"\x01" + frame(0, 1, packet),
    "data_gzip": b"\x05" + frame(1, 1, gzip.compress(packet)),
    "data_aes_gzip": b"\x0b" + frame(3, 1, aes(gzip.compress(packet))),
    "data_type2_nocrc": b"\x11" + frame(0, 2, packet, crc=False),
    "string_wrapped": b"\x01" + frame(0, 6, json.dumps(packet.decode()).encode()),
}
for name, data in seeds.items():
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)
