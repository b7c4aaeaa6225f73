#!/usr/bin/python3
"""An independent reader and writer of the messenger's encrypted files.

read <file> <base64 key>          prints the payload JSON
write <file> <base64 key> <json>  writes the payload as the client would
"""
import base64
import gzip
import json
import os
import sys

from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    mode, path, key = sys.argv[1], sys.argv[2], base64.b64decode(sys.argv[3], validate=True)
    aes = AESGCM(key)
    if mode == "read":
        with open(path, "rb") as f:
            text = f.read()
        members = json.loads(text)
        assert list(members) == ["n", "c", "m"], list(members)
        nonce = base64.b64decode(members["n"], validate=True)
        sealed = base64.b64decode(members["c"], validate=True) + base64.b64decode(members["m"], validate=True)
        assert len(nonce) == 12
        packed = aes.decrypt(nonce, sealed, None)
        assert packed[:2] == b"\x1f\x8b", "gzip wrapper"
        sys.stdout.write(gzip.decompress(packed).decode("utf-8"))
    elif mode == "write":
        nonce = os.urandom(12)
        sealed = aes.encrypt(nonce, gzip.compress(sys.argv[4].encode("utf-8"), 6), None)
        record = {
            "n": base64.b64encode(nonce).decode(),
            "c": base64.b64encode(sealed[:-16]).decode(),
            "m": base64.b64encode(sealed[-16:]).decode(),
        }
        with open(path, "w") as f:
            f.write(json.dumps(record, separators=(",", ":")))


main()
