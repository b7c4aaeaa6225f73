"""An independent sealer and pairing-code reader for the sharing suites.

  seal KEYHEX PATH   stdin: plaintext, stdout: nonce || ciphertext || tag
  open KEYHEX PATH   stdin: sealed message, stdout: plaintext (exit 1 when it does not open)
  decode CODE        stdout: the JSON text inside a pairing code
  encode             stdin: JSON text, stdout: the pairing code
"""
import base64
import os
import sys

from cryptography.exceptions import InvalidTag
from cryptography.hazmat.primitives.ciphers.aead import AESGCM


def main():
    command = sys.argv[1]
    if command == "seal":
        key, path = bytes.fromhex(sys.argv[2]), sys.argv[3].encode("ascii")
        nonce = os.urandom(12)
        sys.stdout.buffer.write(nonce + AESGCM(key).encrypt(nonce, sys.stdin.buffer.read(), path))
    elif command == "open":
        key, path = bytes.fromhex(sys.argv[2]), sys.argv[3].encode("ascii")
        sealed = sys.stdin.buffer.read()
        try:
            plain = AESGCM(key).decrypt(sealed[:12], sealed[12:], path)
        except InvalidTag:
            sys.exit(1)
        sys.stdout.buffer.write(plain)
    elif command == "decode":
        code = sys.argv[2]
        assert code.startswith("mavushare:")
        sys.stdout.buffer.write(base64.urlsafe_b64decode(code[10:].encode("ascii")))
    elif command == "encode":
        body = base64.urlsafe_b64encode(sys.stdin.buffer.read()).decode("ascii")
        sys.stdout.write("mavushare:" + body)
    else:
        sys.exit(2)


if __name__ == "__main__":
    main()
